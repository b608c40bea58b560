#include "platform/task_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "platform/testing/manual_clock.hpp"

namespace vornai_vizez_desktop::platform {
namespace {

using namespace std::chrono_literals;

TEST(TaskRuntime, RunsTasksBesideTheCallerAndWaitsForThemAtShutdown) {
  TaskRuntime runtime;
  std::atomic<int> done = 0;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(runtime.spawn("vornai-test-task", [&] {
      std::this_thread::sleep_for(20ms);
      ++done;
    }));
  }
  runtime.shutdown(system_clock(), 5s);
  EXPECT_EQ(done, 5);
  EXPECT_EQ(runtime.running(), 0u);
  EXPECT_EQ(runtime.spawn("late", [] {}).error().code, "task_runtime_stopped");
}

TEST(TaskRuntime, ShutdownGivesUpAtItsDeadline) {
  TaskRuntime runtime;
  std::atomic<bool> release = false;
  ASSERT_TRUE(runtime.spawn("vornai-stuck", [&] {
    while (!release) std::this_thread::sleep_for(1ms);
  }));
  ManualClock clock;  // every poll slice advances the clock at once
  runtime.shutdown(clock, 2s);
  EXPECT_EQ(runtime.running(), 1u);
  release = true;
}

TEST(TaskRuntime, ABlockingStepThatThrowsEndsWithoutAResult) {
  TaskRuntime runtime;
  EXPECT_EQ(runtime.run_blocking([] { return 42; }), std::optional<int>(42));
  EXPECT_EQ(runtime.run_blocking([]() -> int { throw std::runtime_error("step failed"); }), std::nullopt);
  std::string name;
  runtime.run_blocking([&] {
    name = current_thread_name();
    return 0;
  });
  EXPECT_EQ(name, "vornai-blocking");
}

}  // namespace
}  // namespace vornai_vizez_desktop::platform
