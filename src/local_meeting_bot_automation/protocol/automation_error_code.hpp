/*
 * Names the ways the automation can fail and gives functions that return std::expected a short way
 * to report one.
 */
#pragma once

#include <cstdint>
#include <expected>

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// What went wrong in the automation, one byte on the worker pipe.
enum class AutomationErrorCode : std::uint8_t {
  InvalidMeetingUrl = 0,
  PolicyViolation = 1,
  UnsupportedPage = 2,
  SignInRequired = 3,
  MfaRequired = 4,
  CaptchaRequired = 5,
  ConsentRequired = 6,
  MeetingNotStarted = 7,
  MeetingNotFound = 8,
  MeetingEnded = 9,
  WaitingRoom = 10,
  JoinRejected = 11,
  ExternalBotBlocked = 12,
  JoinVerificationFailed = 13,
  BrowserPolicyBlocked = 14,
  ReconnectExhausted = 15,
  LeaveFailed = 16,
  Cancelled = 17,
  TimedOut = 18,
  SessionMismatch = 19,
  StaleReply = 20,
  MessageTooLarge = 21,
  ChannelBroken = 22,
  BrowserUnavailable = 23,
  ProfileUnavailable = 24,
  // The highest code. Frames carry the value + 1, so the reader in worker_frames.cpp accepts 1 to
  // 26; a code added after this one also needs kAutomationErrorCodeCount raised there.
  CleanupFailed = 25,
};

inline std::unexpected<AutomationErrorCode> failed(AutomationErrorCode code) { return std::unexpected(code); }

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
