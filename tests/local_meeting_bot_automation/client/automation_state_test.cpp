/*
 * Drives the one-owner slot through claiming, releasing and shutdown. The shutdown tests run that
 * call on a second thread and move a manual clock from the test thread, so the 2 s limit is
 * checked to the millisecond without waiting for it. What ties the two threads together is the
 * owner's stop flag, the start lock and the clock's count of sleepers. Time must be advanced only
 * after one of these shows that the shutdown is under way.
 */
#include "local_meeting_bot_automation/client/automation_state.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/testing/manual_clock.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

using namespace std::chrono_literals;
using platform::ManualClock;

// A release has to name all three values again, so a test that relies on the defaults would
// release with generation 1 and Zoom.
std::shared_ptr<MeetingBotSessionOwner> owner(std::string id, std::uint64_t generation = 1,
                                              MeetingProvider provider = MeetingProvider::Zoom) {
  auto made = std::make_shared<MeetingBotSessionOwner>();
  made->session_id = std::move(id);
  made->generation = generation;
  made->provider = provider;
  return made;
}

// Polls on the real clock, because the other thread needs real time to run while the manual clock
// stands still. The assertion ends only this helper, so after a failure the calling test goes on.
void wait_until(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(done());
}

TEST(AutomationSlot, ASecondClaimIsRefusedAndTheFirstOwnerStays) {
  ManualClock clock;
  LocalMeetingBotAutomationState state(clock);
  auto first = owner("a");
  ASSERT_TRUE(state.claim(first));
  auto second = owner("b");
  auto refused = state.claim(second);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, "profile_locked");
  EXPECT_EQ(state.current_owner(), first);
  // A count of 1 means that the local pointer is the only one left.
  EXPECT_EQ(second.use_count(), 1) << "the refused owner is not kept";
}

TEST(AutomationSlot, ReleaseEmptiesOnlyForTheSameSessionRun) {
  struct Case {
    const char* name;
    std::string id;
    std::uint64_t generation;
    MeetingProvider provider;
    bool empties;
  };
  // Each row after the first differs from the claimed owner in one value, so every part of the
  // comparison is tested alone. The id is compared by exact characters, so "0190A000" does not
  // match "0190a000".
  const Case cases[] = {
      {"same run", "0190a000-0000-7000-8000-000000000001", 4, MeetingProvider::Teams, true},
      {"other id", "0190a000-0000-7000-8000-000000000002", 4, MeetingProvider::Teams, false},
      {"id in other case", "0190A000-0000-7000-8000-000000000001", 4, MeetingProvider::Teams, false},
      {"other generation", "0190a000-0000-7000-8000-000000000001", 5, MeetingProvider::Teams, false},
      {"other service", "0190a000-0000-7000-8000-000000000001", 4, MeetingProvider::Zoom, false},
  };
  for (const auto& c : cases) {
    ManualClock clock;
    LocalMeetingBotAutomationState state(clock);
    ASSERT_TRUE(state.claim(owner("0190a000-0000-7000-8000-000000000001", 4, MeetingProvider::Teams)));
    state.release(c.id, c.generation, c.provider);
    EXPECT_EQ(state.current_owner() == nullptr, c.empties) << c.name;
  }
  ManualClock clock;
  LocalMeetingBotAutomationState empty(clock);
  // Releasing an empty slot is allowed and changes nothing.
  empty.release("x", 1, MeetingProvider::Zoom);
  EXPECT_EQ(empty.current_owner(), nullptr);
}

TEST(AutomationSlot, ShutdownWithNothingRunningAnswersAtOnceAndStaysSet) {
  ManualClock clock(false);
  LocalMeetingBotAutomationState state(clock);
  auto start = clock.now();
  EXPECT_FALSE(state.shutting_down());
  EXPECT_TRUE(state.shutdown(2s));
  // No manual time has passed, so the first call did not wait for its 2 s.
  EXPECT_EQ(clock.now(), start);
  EXPECT_TRUE(state.shutting_down());

  // A second call only reports the slot: it takes no start lock and asks nobody to stop.
  auto late = owner("late");
  ASSERT_TRUE(state.claim(late));
  // Holding the lock here means a shutdown that needed it could not get it. The false below comes
  // from "late" still being in the slot.
  std::lock_guard held(state.start_lock());
  EXPECT_FALSE(state.shutdown(2s));
  EXPECT_FALSE(late->stop.load());
  EXPECT_TRUE(state.shutting_down());
}

TEST(AutomationSlot, ShutdownGivesUpOnARunningStartOnlyOnceTheLimitHasPassed) {
  ManualClock clock(false);
  LocalMeetingBotAutomationState state(clock);
  auto running = owner("running");
  ASSERT_TRUE(state.claim(running));
  // Stands for a start that is still in progress: shutdown cannot get past this lock.
  std::unique_lock start(state.start_lock());
  // The launch policy forces a thread of its own; a deferred call would not begin before get().
  auto result = std::async(std::launch::async, [&] { return state.shutdown(2s); });
  // The shutdown must already be sleeping on the clock, or the advance could come before it has
  // worked out its deadline.
  clock.wait_for_sleepers(1);
  clock.advance(1999ms);
  clock.wait_for_sleepers(1);
  EXPECT_EQ(result.wait_for(20ms), std::future_status::timeout) << "not before the limit";
  // 1999 ms plus 1 ms reaches the 2 s limit exactly.
  clock.advance(1ms);
  EXPECT_FALSE(result.get());
  EXPECT_EQ(state.current_owner(), running) << "the slot is not touched";
  // The owner is not asked to stop, as the shutdown never got the start lock.
  EXPECT_FALSE(running->stop.load());
}

TEST(AutomationSlot, ShutdownStopsTheRunningSessionAndEndsWhenItsSlotEmpties) {
  ManualClock clock(false);
  LocalMeetingBotAutomationState state(clock);
  auto running = owner("running", 7, MeetingProvider::GoogleMeet);
  ASSERT_TRUE(state.claim(running));
  auto origin = clock.now();
  auto result = std::async(std::launch::async, [&] { return state.shutdown(2s); });
  // The flag shows that the shutdown has passed the start lock and reached the running owner, so
  // the release below happens during its wait.
  wait_until([&] { return running->stop.load(); });
  clock.advance(300ms);
  state.release("running", 7, MeetingProvider::GoogleMeet);
  EXPECT_TRUE(result.get());
  // Only the test moves this clock, so the wait ended through the release and not through the
  // limit.
  EXPECT_EQ(clock.now() - origin, 300ms);
  EXPECT_TRUE(running->stop.load());
}

TEST(AutomationSlot, ShutdownWaitsForTheSlotNoLongerThanTheLimit) {
  ManualClock clock(false);
  LocalMeetingBotAutomationState state(clock);
  auto stuck = owner("stuck");
  ASSERT_TRUE(state.claim(stuck));
  auto result = std::async(std::launch::async, [&] { return state.shutdown(2s); });
  wait_until([&] { return stuck->stop.load(); });
  clock.advance(1999ms);
  // The 30 ms are real time, in which a shutdown that gave up too early would return.
  EXPECT_EQ(result.wait_for(30ms), std::future_status::timeout);
  clock.advance(1ms);
  EXPECT_FALSE(result.get());
  EXPECT_EQ(state.current_owner(), stuck);
}

}  // namespace
}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
