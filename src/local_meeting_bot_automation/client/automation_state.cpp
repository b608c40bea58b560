/*
 * Guards the single slot of a running session and winds it down at exit. A claim fills the slot
 * and a matching release empties it; shutdown waits out a running start, sets the owner's stop
 * flag and waits for that release. The start lock is taken before the slot lock.
 */
#include "local_meeting_bot_automation/client/automation_state.hpp"

#include <algorithm>

namespace vornai_vizez_desktop::local_meeting_bot_automation {

using platform::Clock;

Result<void> LocalMeetingBotAutomationState::claim(std::shared_ptr<MeetingBotSessionOwner> owner) {
  std::lock_guard lock(slot_lock_);
  if (slot_) return fail(std::string(kProfileLocked));
  slot_ = std::move(owner);
  return {};
}

void LocalMeetingBotAutomationState::release(std::string_view session_id, std::uint64_t generation,
                                             MeetingProvider provider) {
  std::lock_guard lock(slot_lock_);
  // A late release from an earlier run of the same session carries another generation, so it
  // cannot empty its successor's slot.
  if (!slot_ || slot_->session_id != session_id || slot_->generation != generation || slot_->provider != provider)
    return;
  slot_.reset();
  slot_emptied_.notify_all();
}

std::shared_ptr<MeetingBotSessionOwner> LocalMeetingBotAutomationState::current_owner() const {
  std::lock_guard lock(slot_lock_);
  return slot_;
}

bool LocalMeetingBotAutomationState::shutdown(Clock::Duration limit) {
  if (shutting_down_.exchange(true)) {
    std::lock_guard lock(slot_lock_);
    return !slot_;
  }
  const Clock::TimePoint end = clock_.now() + limit;
  std::unique_lock start(start_lock_, std::defer_lock);
  // Polled because a plain mutex has no timed lock. With a limit of 25 ms the tries come at 0, 10,
  // 20 and 25 ms.
  while (!start.try_lock()) {
    auto now = clock_.now();
    // A session start is still running; the slot is left to it.
    if (now >= end) return false;
    clock_.sleep_until(std::min<Clock::TimePoint>(end, now + kAutomationShutdownPoll));
  }

  // The start lock stays held until the return, so no start can refill the slot meanwhile.
  std::unique_lock slot(slot_lock_);
  if (!slot_) return true;
  slot_->stop.store(true);
  // The condition wakes at once on `release`; the slices only let the injected clock's end be seen.
  for (;;) {
    if (!slot_) return true;
    auto now = clock_.now();
    if (now >= end) return false;
    // The wait gives up `slot_lock_`, which `release` needs to empty the slot.
    slot_emptied_.wait_for(slot, std::min<Clock::Duration>(end - now, kAutomationShutdownPoll));
  }
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
