#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "local_meeting_bot_automation/protocol/meeting_provider.hpp"
#include "platform/clock.hpp"
#include "platform/error.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

inline constexpr std::string_view kProfileLocked = "profile_locked";

// The longest single wait of `shutdown` between two looks at the start lock or the slot.
inline constexpr std::chrono::milliseconds kAutomationShutdownPoll{10};

// The record of one running session, shared by the slot, the session's owner thread and the commands. Only its two
// flags ever change; other threads set them and the owner thread polls them.
struct MeetingBotSessionOwner {
  std::string session_id;
  std::uint64_t generation = 0;
  // The session's service, as the worker names it.
  MeetingProvider provider = MeetingProvider::GoogleMeet;
  std::atomic<bool> stop{false};
  std::atomic<bool> extend{false};
};

// The single automation slot: at most one session runs a worker at a time.
class LocalMeetingBotAutomationState {
 public:
  // `clock` times the exit shutdown's limit.
  explicit LocalMeetingBotAutomationState(platform::Clock& clock) : clock_(clock) {}

  // Puts the owner into the empty slot; "profile_locked" while another one is there, which stays.
  Result<void> claim(std::shared_ptr<MeetingBotSessionOwner> owner);
  // Empties the slot when it holds this session run (id byte for byte, generation and service) and wakes every
  // waiter; anything else changes nothing.
  void release(std::string_view session_id, std::uint64_t generation, MeetingProvider provider);
  // The owner in the slot, if any.
  std::shared_ptr<MeetingBotSessionOwner> current_owner() const;

  // Held by a session start from its first check to its end, so a start and the exit shutdown never overlap.
  std::mutex& start_lock() { return start_lock_; }
  // Set by the first `shutdown` and never cleared: a session start refuses while it is set.
  bool shutting_down() const { return shutting_down_.load(); }

  // At exit: waits at most `limit` for a running start to end, asks the running session to stop and waits for
  // its slot to empty. True when no session is left in the slot. A second call only reports the slot.
  bool shutdown(platform::Clock::Duration limit);

 private:
  platform::Clock& clock_;
  mutable std::mutex slot_lock_;
  std::shared_ptr<MeetingBotSessionOwner> slot_;
  std::condition_variable slot_emptied_;
  std::mutex start_lock_;
  std::atomic<bool> shutting_down_{false};
};

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
