/*
 * Checks the thread and time primitives: named threads that join on destruction, a group that owns
 * several members, and clocks whose sleeps end at a deadline or a stop request. sleep_until tells
 * the two apart, returning true for the deadline and false for the stop. A default ManualClock
 * jumps to the sleeper's deadline and returns at once, while ManualClock(false) holds sleepers
 * until another thread calls advance. In that mode wait_for_sleepers lets a test hold back its
 * advance until the sleeper's deadline is fixed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stop_token>
#include <thread>

#include "platform/testing/manual_clock.hpp"
#include "platform/thread.hpp"
#include "platform/thread_group.hpp"

namespace vornai_vizez_desktop::platform {
namespace {

using namespace std::chrono_literals;

TEST(NamedThread, CarriesItsNameCutToWhatLinuxKeeps) {
  struct Case {
    std::string name;
    std::string kernel;
  };
  // Linux keeps 15 bytes and a terminating null, so the 21 bytes of "vornai-close-watchdog" end
  // after "wa". The cut counts bytes, not characters.
  const std::vector<Case> cases = {
      {"vornai-close-watchdog", "vornai-close-wa"},
      {"meeting-draft-handoff", "meeting-draft-h"},
      {"short", "short"},
      // Never half a UTF-8 sequence: the three-byte character at bytes 14..16 is dropped whole.
      {"vornai-abcdefg\xE3\x81\x82z", "vornai-abcdefg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kernel_thread_name(c.name), c.kernel);
    std::string seen;
    // The last argument is the stack size, here 8 MiB. The thread writes seen without a lock,
    // which is sound because it is read only after the join.
    auto thread = NamedThread::start(c.name, [&] { seen = current_thread_name(); }, 8u << 20);
    ASSERT_TRUE(thread) << thread.error().code;
    thread->join();
    EXPECT_EQ(seen, c.kernel);
  }
}

TEST(NamedThread, IsJoinedWhenItsOwnerGoes) {
  // Declared outside the block so that it outlives the thread. Without a join at the closing
  // brace, the 20 ms sleep would still be running and the flag would be false.
  std::atomic<bool> finished = false;
  {
    auto thread = NamedThread::start("vornai-test", [&] {
      std::this_thread::sleep_for(20ms);
      finished = true;
    });
    ASSERT_TRUE(thread);
  }
  EXPECT_TRUE(finished);
}

TEST(NamedThread, ReportsARefusedStart) {
  // A stack smaller than the system minimum is refused by pthread_attr_setstacksize.
  auto thread = NamedThread::start("vornai-test", [] {}, 1);
  ASSERT_FALSE(thread);
  // rfind with position 0 matches at the start only, so this checks the prefix and leaves the
  // detail after the colon open.
  EXPECT_EQ(thread.error().code.rfind("thread_start_failed:", 0), 0u);
}

TEST(ManualClock, RunsLongTimersInstantly) {
  ManualClock clock;
  auto start = clock.now();
  clock.sleep_for(2h);
  EXPECT_EQ(clock.now() - start, 2h);
  // A fresh clock supplies the starting wall time, so the difference is the sleep alone: 2 h is
  // 7,200 s or 7,200,000 ms.
  EXPECT_EQ(clock.wall_now_ms() - ManualClock().wall_now_ms(), 7'200'000);
}

TEST(Clocks, ReadTheWallToTheNanosecondInStepWithTheMilliseconds) {
  // The wall time is given in milliseconds. Adding 456,789 ns stays below one millisecond, so the
  // nanosecond reading gains those digits while the millisecond reading still ends in 123.
  ManualClock manual(true, 1'700'000'000'123);
  manual.advance(456'789ns);
  EXPECT_EQ(manual.wall_now_ns(), 1'700'000'000'123'456'789);
  EXPECT_EQ(manual.wall_now_ms(), 1'700'000'000'123);

  SystemClock system;
  // Reading milliseconds on both sides of the nanosecond read brackets it, so the test holds even
  // when a millisecond boundary passes in between.
  const auto before_ms = system.wall_now_ms();
  const auto ns = system.wall_now_ns();
  const auto after_ms = system.wall_now_ms();
  EXPECT_GE(ns / 1'000'000, before_ms);
  EXPECT_LE(ns / 1'000'000, after_ms);
}

TEST(ManualClock, HoldsSleepersUntilTimeIsAdvancedPastTheirDeadline) {
  ManualClock clock(false);
  std::atomic<bool> woke = false;
  auto sleeper = NamedThread::start("vornai-sleeper", [&] {
    clock.sleep_for(120s);
    woke = true;
  });
  ASSERT_TRUE(sleeper);
  clock.wait_for_sleepers(1);
  // Counts sleepers whose deadline is still ahead. After 119 s of the 120 s it is still one; the
  // last second makes it zero.
  EXPECT_EQ(clock.sleepers_not_due(), 1);
  clock.advance(119s);
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(woke);
  EXPECT_EQ(clock.sleepers_not_due(), 1);
  clock.advance(1s);
  // Due now, whether or not the sleeper has run yet.
  EXPECT_EQ(clock.sleepers_not_due(), 0);
  sleeper->join();
  EXPECT_TRUE(woke);
}

TEST(ThreadGroup, StartsNamedMembersReapsTheEndedAndJoinsTheRest) {
  ThreadGroup group;
  std::atomic<int> done = 0;
  std::string seen;
  ASSERT_TRUE(group.start("vornai-group-member", [&] {
    seen = current_thread_name();
    ++done;
  }));
  // The member writes seen without a lock, so the test reads it only once the group reports that
  // nothing is running.
  ASSERT_TRUE(group.wait_until_idle(system_clock(), system_clock().now() + 5s));
  EXPECT_EQ(seen, "vornai-group-me");
  // Later starts join the ended member; join_all waits for the rest.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(group.start("vornai-group-member", [&] {
      std::this_thread::sleep_for(20ms);
      ++done;
    }));
  }
  group.join_all();
  // One member from the first start and three from the loop.
  EXPECT_EQ(done, 4);
  EXPECT_EQ(group.running(), 0u);
}

TEST(ThreadGroup, AStopEndsTheMembersSleepsAndRefusesNewMembers) {
  ThreadGroup group;
  // Starts as true so that the test passes only if the member really ran and its sleep reported a
  // stop.
  std::atomic<bool> woke_at_deadline = true;
  // A callable that accepts a stop_token is handed the group's. The stop may arrive before or
  // during the sleep, and either way the hour must be cut short.
  ASSERT_TRUE(group.start("vornai-sleeper", [&](std::stop_token stop) {
    woke_at_deadline = system_clock().sleep_until(system_clock().now() + 1h, stop);
  }));
  const auto started = std::chrono::steady_clock::now();
  group.request_stop();
  group.join_all();
  EXPECT_FALSE(woke_at_deadline);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(group.start("vornai-late", [] {}).error().code, "thread_group_stopped");
}

TEST(ThreadGroupDeathTest, AMemberJoiningItsOwnGroupIsFatal) {
  // The threadsafe style runs the death test in a freshly executed copy of the test program
  // instead of continuing from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A member joining its own group would wait for itself forever, so the process ends with code
  // 101 and names the thread. The 5 s sleep keeps the main thread from destroying the group in the
  // meantime.
  EXPECT_EXIT(
      {
        ThreadGroup group;
        (void)group.start("vornai-self-join", [&] { group.join_all(); });
        std::this_thread::sleep_for(5s);
      },
      testing::ExitedWithCode(101), "thread vornai-self-join joined from itself");
}

TEST(SystemClock, SleepsUntilTheDeadlineOrTheStop) {
  struct Case {
    const char* name;
    Clock::Duration sleep;
    std::optional<Clock::Duration> stop_after;  // none: no stop; zero: requested before the call
    bool reached_deadline;
    Clock::Duration at_least;
    Clock::Duration at_most;
  };
  const std::vector<Case> cases = {
      {"the deadline", 30ms, std::nullopt, true, 30ms, 5s},
      {"a stop well before the deadline", 1h, 20ms, false, 20ms, 5s},
      {"a stop requested before the call", 1h, 0ms, false, 0ms, 1s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::stop_source stop;
    // An empty optional never equals 0ms, so the case without a stop does not enter here.
    if (c.stop_after == 0ms) stop.request_stop();
    // Taken before the stopper starts, so the stop cannot come less than 20 ms after it and the
    // lower limit holds.
    const auto started = std::chrono::steady_clock::now();
    // Declared after the stop source, so it is joined before the source it refers to is destroyed.
    std::jthread stopper;
    if (c.stop_after && *c.stop_after > 0ms) {
      stopper = std::jthread([&] {
        std::this_thread::sleep_for(*c.stop_after);
        stop.request_stop();
      });
    }
    EXPECT_EQ(system_clock().sleep_until(system_clock().now() + c.sleep, stop.get_token()), c.reached_deadline);
    const auto slept = std::chrono::steady_clock::now() - started;
    EXPECT_GE(slept, c.at_least);
    EXPECT_LT(slept, c.at_most);
  }
}

TEST(ManualClock, WakesASleeperOnItsDeadlineOrItsStopInEveryOrder) {
  enum class Step { Stop, AdvanceShort, AdvancePast };
  struct Case {
    const char* name;
    bool stop_before_the_call;
    std::vector<Step> steps;  // done while the sleeper waits
    bool reached_deadline;
  };
  // The sleep is 60 s long. Two short steps of 30 s land exactly on the deadline, which counts as
  // reached, and the long step of 61 s goes past it.
  const std::vector<Case> cases = {
      {"deadline", false, {Step::AdvancePast}, true},
      {"deadline in two steps", false, {Step::AdvanceShort, Step::AdvanceShort}, true},
      {"stop well before the deadline", false, {Step::Stop}, false},
      {"stop after part of the way", false, {Step::AdvanceShort, Step::Stop}, false},
      {"stop requested before the call", true, {}, false},
      {"stop before the call, then the deadline", true, {Step::AdvancePast}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManualClock clock(false);
    std::stop_source stop;
    if (c.stop_before_the_call) stop.request_stop();
    auto woke = std::async(std::launch::async, [&] { return clock.sleep_until(clock.now() + 60s, stop.get_token()); });
    // Skipped when the stop came first, because such a sleep may return without ever being counted
    // as a sleeper and this wait would then not end.
    if (!c.stop_before_the_call) clock.wait_for_sleepers(1);
    for (Step step : c.steps) {
      if (step == Step::Stop) stop.request_stop();
      if (step == Step::AdvanceShort) clock.advance(30s);
      if (step == Step::AdvancePast) clock.advance(61s);
    }
    ASSERT_EQ(woke.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(woke.get(), c.reached_deadline);
  }
}

TEST(ManualClock, NeverMissesAStopThatRacesTheStartOfTheWait) {
  // There is deliberately no wait_for_sleepers here: the stop may land before, during or after the
  // sleeper's registration, and the rounds give different orders a chance to occur.
  for (int round = 0; round < 100; ++round) {
    ManualClock clock(false);
    std::stop_source stop;
    auto woke = std::async(std::launch::async, [&] { return clock.sleep_until(clock.now() + 60s, stop.get_token()); });
    stop.request_stop();
    ASSERT_EQ(woke.wait_for(5s), std::future_status::ready) << "round " << round;
    EXPECT_FALSE(woke.get());
  }
}

TEST(ManualClock, AutoAdvanceMovesToTheDeadlineUnlessStopped) {
  ManualClock clock;
  std::stop_source stop;
  const auto start = clock.now();
  EXPECT_TRUE(clock.sleep_until(start + 5s, stop.get_token()));
  EXPECT_EQ(clock.now() - start, 5s);
  stop.request_stop();
  // A stop that is already requested wins over auto-advance: the call returns false and the clock
  // stays at 5 s instead of jumping to the hour.
  EXPECT_FALSE(clock.sleep_until(start + 1h, stop.get_token()));
  EXPECT_EQ(clock.now() - start, 5s);
}

}  // namespace
}  // namespace vornai_vizez_desktop::platform
