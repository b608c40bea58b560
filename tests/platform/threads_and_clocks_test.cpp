#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/testing/manual_clock.hpp"
#include "platform/thread.hpp"

namespace vornai_vizez_desktop::platform {
namespace {

using namespace std::chrono_literals;

TEST(NamedThread, CarriesItsNameCutToWhatLinuxKeeps) {
  struct Case {
    std::string name;
    std::string kernel;
  };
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
    auto thread = NamedThread::start(c.name, [&] { seen = current_thread_name(); }, 8u << 20);
    ASSERT_TRUE(thread) << thread.error().code;
    thread->join();
    EXPECT_EQ(seen, c.kernel);
  }
}

TEST(NamedThread, IsJoinedWhenItsOwnerGoes) {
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
  EXPECT_EQ(thread.error().code.rfind("thread_start_failed:", 0), 0u);
}

TEST(ManualClock, RunsLongTimersInstantly) {
  ManualClock clock;
  auto start = clock.now();
  clock.sleep_for(2h);
  EXPECT_EQ(clock.now() - start, 2h);
  EXPECT_EQ(clock.wall_now_ms() - ManualClock().wall_now_ms(), 7'200'000);
}

TEST(Clocks, ReadTheWallToTheNanosecondInStepWithTheMilliseconds) {
  ManualClock manual(true, 1'700'000'000'123);
  manual.advance(456'789ns);
  EXPECT_EQ(manual.wall_now_ns(), 1'700'000'000'123'456'789);
  EXPECT_EQ(manual.wall_now_ms(), 1'700'000'000'123);

  SystemClock system;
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

}  // namespace
}  // namespace vornai_vizez_desktop::platform
