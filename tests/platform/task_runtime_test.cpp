/*
 * Exercises a runtime that runs callables on threads of their own, and above all what its shutdown
 * does with them. Shutdown waits for tasks spawned with TaskExit::block up to a bound, does not
 * wait for TaskExit::abandon ones, and releases the callables of ended tasks before it returns.
 * Where the bound itself matters, a second thread calls shutdown on a ManualClock, so waits of
 * seconds or an hour cost no real time. The last test covers steps run in place on the caller's
 * thread.
 */
#include "platform/task_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/manual_clock.hpp"

namespace vornai_vizez_desktop::platform {
namespace {

using namespace std::chrono_literals;

TEST(TaskRuntime, RunsTasksBesideTheCallerAndWaitsForThemAtShutdown) {
  TaskRuntime runtime;
  std::atomic<int> done = 0;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(runtime.spawn("vornai-test-task", TaskExit::block, [&] {
      std::this_thread::sleep_for(20ms);
      ++done;
    }));
  }
  // The 2 s limit separates the two ways of waiting: five 20 ms tasks need about 100 ms even one
  // after another, while a shutdown that sat out its bound would take 5 s.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(runtime.shutdown(system_clock(), 5s));
  // Woken by the last task's end, not by the bound.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  EXPECT_EQ(done, 5);
  EXPECT_EQ(runtime.running(), 0u);
  // A runtime that has shut down refuses further tasks of either exit kind and reports that as an
  // error value.
  EXPECT_EQ(runtime.spawn("late", TaskExit::block, [] {}).error().code, "task_runtime_stopped");
  EXPECT_EQ(runtime.spawn("late", TaskExit::abandon, [] {}).error().code, "task_runtime_stopped");
}

TEST(TaskRuntime, ShutdownWaitsForBlockTasksOnlyUpToItsBoundAndNeverForAbandonedOnes) {
  struct Case {
    const char* name;
    TaskExit exit;
    Clock::Duration bound;
  };
  const std::vector<Case> cases = {
      {"a block task past the bound", TaskExit::block, 2s},
      {"an abandon task, however long the bound", TaskExit::abandon, 1h},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TaskRuntime runtime;
    std::atomic<bool> release = false;
    ASSERT_TRUE(runtime.spawn("vornai-stuck", c.exit, [&] {
      while (!release) std::this_thread::sleep_for(1ms);
    }));
    // Time on this clock moves only through advance, so a shutdown that wrongly waited for the
    // abandoned task would hang at the join.
    ManualClock clock(false);
    const auto started = clock.now();
    std::atomic<bool> ended = false;
    std::thread exit([&] {
      EXPECT_FALSE(runtime.shutdown(clock, c.bound));
      ended = true;
    });
    if (c.exit == TaskExit::block) {
      // Advance only once the shutdown is asleep: time moved before it had read the clock could
      // push its deadline back and leave it waiting.
      clock.wait_for_sleepers(1);
      // At 1.999 s the shutdown must still be waiting; the 10 ms of real time lets a thread woken
      // too early set the flag. The last 1 ms then reaches the bound exactly.
      clock.advance(c.bound - 1ms);
      std::this_thread::sleep_for(10ms);
      EXPECT_FALSE(ended);
      clock.advance(1ms);
    }
    exit.join();
    EXPECT_EQ(clock.now() - started, c.exit == TaskExit::block ? c.bound : 0s);
    EXPECT_EQ(runtime.running(), 1u);
    release = true;
  }
}

// A task holds its call, whose release needs the shell that made it; the program destroys the shell after the
// runtime's shutdown and the runtime after the shell. So the shutdown releases every task that has ended, whether
// it ended before the shutdown began or while the shutdown waited for it.
TEST(TaskRuntime, ShutdownReleasesEveryEndedTaskWhileItsOwnerStillExists) {
  struct Log {
    std::mutex mutex;
    std::vector<std::string> lines;
    void note(std::string line) {
      std::lock_guard lock(mutex);
      lines.push_back(std::move(line));
    }
  };
  struct Owner {
    Log& log;
    ~Owner() { log.note("owner gone"); }
  };
  struct Call {
    Log& log;
    ~Call() { log.note("call released"); }
  };
  struct Case {
    const char* name;
    TaskExit exit;
    bool ends_during_shutdown;
  };
  const std::vector<Case> cases = {
      {"a block task that ended before the shutdown", TaskExit::block, false},
      {"an abandon task that ended before the shutdown", TaskExit::abandon, false},
      {"a block task that ends while the shutdown waits", TaskExit::block, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    TaskRuntime runtime;
    {
      Owner owner{log};
      std::atomic<bool> release = !c.ends_during_shutdown;
      // The callable holds the only reference to the Call, so "call released" is logged when the
      // runtime drops the callable, not when its body returns.
      ASSERT_TRUE(runtime.spawn("vornai-call", c.exit, [&release, call = std::make_shared<Call>(log)] {
        while (!release) std::this_thread::sleep_for(1ms);
      }));
      if (!c.ends_during_shutdown) {
        while (runtime.running() != 0) std::this_thread::sleep_for(1ms);
      }
      ManualClock clock(false);
      std::thread exit([&] { EXPECT_TRUE(runtime.shutdown(clock, 2s)); });
      if (c.ends_during_shutdown) {
        // With the shutdown known to be asleep and the clock never advanced, only the end of the
        // task can wake it.
        clock.wait_for_sleepers(1);
        release = true;
      }
      // The shutdown has returned before the block closes and logs "owner gone", so a callable
      // released any later would reverse the two lines.
      exit.join();
    }
    EXPECT_EQ(log.lines, (std::vector<std::string>{"call released", "owner gone"}));
  }
}

TEST(TaskRuntime, ABlockingStepThatThrowsEndsWithoutAResult) {
  TaskRuntime runtime;
  // The result comes back in an optional; an exception becomes an empty one instead of reaching
  // the caller.
  EXPECT_EQ(runtime.run_blocking([] { return 42; }), std::optional<int>(42));
  EXPECT_EQ(runtime.run_blocking([]() -> int { throw std::runtime_error("step failed"); }), std::nullopt);
  // On the calling task's own thread: no thread is started only to be waited for.
  std::thread::id ran_on;
  runtime.run_blocking([&] {
    ran_on = std::this_thread::get_id();
    return 0;
  });
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace vornai_vizez_desktop::platform
