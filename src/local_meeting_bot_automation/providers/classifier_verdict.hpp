#pragma once

#include <cstdint>

#include "local_meeting_bot_automation/protocol/automation_error_code.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

enum class ClassifierAction : std::uint8_t {
  PageLoaded = 0,
  NoSignInBlocker = 1,
  ReadyToJoin = 2,
  JoinRequested = 3,
  // Nothing decisive yet; in the prepare phase, preparation is still needed.
  KeepWaiting = 4,
  InWaitingRoom = 5,
  Admitted = 6,
  InMeeting = 7,
  Reconnecting = 8,
  LeaveControlPresent = 9,
  NotInMeeting = 10,
  UserActionRequired = 11,
  Terminal = 12,
  Failure = 255,
};

constexpr bool action_has_reason(ClassifierAction action) {
  return action == ClassifierAction::UserActionRequired || action == ClassifierAction::Terminal ||
         action == ClassifierAction::Failure;
}

// What one classifier makes of one observation. The reason means something only for the actions that carry one;
// the others leave it 0, and two verdicts compare equal whatever it holds there.
struct ClassifierVerdict {
  ClassifierAction action = ClassifierAction::KeepWaiting;
  AutomationErrorCode reason = AutomationErrorCode{0};

  friend constexpr bool operator==(const ClassifierVerdict& a, const ClassifierVerdict& b) {
    return a.action == b.action && (!action_has_reason(a.action) || a.reason == b.reason);
  }
};

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
