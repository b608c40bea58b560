/*
 * Ties each session enumeration to its wire strings through one table per type, indexed by the
 * enumerator's number. Conversion to text is an array access and conversion back is a search whose
 * index becomes the value, so table and enumeration must keep the same order. The predicates at
 * the end group states and failure codes; the one for warnings compares numbers, while those for
 * states name their members. Everything is constexpr and usable at compile time.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "meeting_bot/meeting_bot_service.hpp"

namespace vornai_vizez_desktop::meeting_bot {

// Every enumeration of a session with its wire strings. A value's number is its place in the enumeration; other
// rules (the warning codes, the failure-code table) lean on that order, so the values are never renumbered.

enum class LocalMeetingBotSessionState : std::uint8_t {
  // Number 0, and so what a value-initialized state holds.
  Idle,
  Scheduled,
  Launching,
  AuthRequired,
  Prejoin,
  Joining,
  WaitingRoom,
  Joined,
  Reconnecting,
  UserActionRequired,
  // Rejected and Failed don't count as finished in `is_finished_state`, although their names
  // suggest an end.
  Rejected,
  Leaving,
  Stopped,
  StoppedWithWarnings,
  Failed,
  Cancelled,
  Expired,
};

enum class MeetingBotFailureCode : std::uint8_t {
  // Number 0 is a real failure, so a zeroed code can't stand for "no failure"; absence has to be
  // expressed outside this type.
  InvalidMeetingUrl,
  ScheduleExpired,
  JoinGrantMissing,
  JoinGrantExpired,
  RecordingGrantMissing,
  RecordingGrantExpired,
  BrowserMissing,
  BrowserPolicyBlocked,
  ProfileLocked,
  AuthenticationRequired,
  MfaRequired,
  CaptchaRequired,
  ProviderConsentRequired,
  MeetingNotStarted,
  MeetingNotFound,
  MeetingEnded,
  // Shares its name with a session state but not its wire string: "waiting_room" here,
  // "WAITING_ROOM" there.
  WaitingRoom,
  JoinRejected,
  ExternalBotBlocked,
  ProviderUiUnsupported,
  JoinVerificationFailed,
  DuplicateBotDetected,
  AudioRouteUnverified,
  AudioRouteLost,
  PcmSignalMissing,
  ReconnectExhausted,
  // The warning range starts here, at number 26, and runs to the end. A code appended after the
  // last one becomes a warning too; an ordinary failure has to go before this line, with its
  // string at the same place in the table.
  LeaveFailed,
  BrowserCleanupFailed,
  AudioRestoreFailed,
};

enum class MeetingBotMode : std::uint8_t { JoinNow, ScheduledOccurrence };
enum class RecordingPolicy : std::uint8_t { Manual, Preauthorized };
// Several of the enumerations from here on share value names such as Failed and Stopped; they are
// separate types, and the same name can have a different number in each.
enum class MeetingBotCaptureState : std::uint8_t {
  NotStarted,
  Preflight,
  Recording,
  Paused,
  Stopping,
  Stopped,
  Failed
};
enum class MeetingBotLiveAsrState : std::uint8_t { Off, Starting, Active, Failed, Stopped };
enum class MeetingBotSonioxState : std::uint8_t { Disabled, ConsentRequired, Connecting, Active, Failed, Finished };
enum class MeetingBotSpeechState : std::uint8_t { Disabled, Armed, Speaking, Muted, Failed };
enum class MeetingBotAudioRouteState : std::uint8_t { Unknown, Verifying, Verified, Lost, Restoring, Restored, Failed };

// The wire strings of an enumeration, by value.
template <typename E>
struct EnumWire;

// The general template has no body, so converting an enumeration without a specialization fails to
// compile.
template <>
struct EnumWire<LocalMeetingBotSessionState> {
  // The size is written out, which catches a surplus string but not a missing one: the last places
  // would be filled with empty strings. A new state therefore needs the size, the string and its
  // position changed together. Two swapped strings also compile.
  static constexpr std::array<std::string_view, 17> names{
      "IDLE",      "SCHEDULED",    "LAUNCHING", "AUTH_REQUIRED",         "PREJOIN",
      "JOINING",   "WAITING_ROOM", "JOINED",    "RECONNECTING",          "USER_ACTION_REQUIRED",
      "REJECTED",  "LEAVING",      "STOPPED",   "STOPPED_WITH_WARNINGS", "FAILED",
      "CANCELLED", "EXPIRED"};
};

template <>
struct EnumWire<MeetingBotFailureCode> {
  // Codes are lower case while session states are upper case, and lookups respect the difference.
  static constexpr std::array<std::string_view, 29> names{"invalid_meeting_url",
                                                          "schedule_expired",
                                                          "join_grant_missing",
                                                          "join_grant_expired",
                                                          "recording_grant_missing",
                                                          "recording_grant_expired",
                                                          "browser_missing",
                                                          "browser_policy_blocked",
                                                          "profile_locked",
                                                          "authentication_required",
                                                          "mfa_required",
                                                          "captcha_required",
                                                          "provider_consent_required",
                                                          "meeting_not_started",
                                                          "meeting_not_found",
                                                          "meeting_ended",
                                                          "waiting_room",
                                                          "join_rejected",
                                                          "external_bot_blocked",
                                                          "provider_ui_unsupported",
                                                          "join_verification_failed",
                                                          "duplicate_bot_detected",
                                                          "audio_route_unverified",
                                                          "audio_route_lost",
                                                          "pcm_signal_missing",
                                                          "reconnect_exhausted",
                                                          "leave_failed",
                                                          "browser_cleanup_failed",
                                                          "audio_restore_failed"};
};

template <>
struct EnumWire<MeetingBotService> {
  // The names come from the service's own function, evaluated at compile time, so their spelling
  // is kept in one place. Their order must still follow the numbers of `MeetingBotService`.
  static constexpr std::array<std::string_view, 3> names{meeting_bot_service_name(MeetingBotService::Zoom),
                                                         meeting_bot_service_name(MeetingBotService::GoogleMeet),
                                                         meeting_bot_service_name(MeetingBotService::Teams)};
};
template <>
struct EnumWire<MeetingBotMode> {
  static constexpr std::array<std::string_view, 2> names{"join_now", "scheduled_occurrence"};
};
template <>
struct EnumWire<RecordingPolicy> {
  static constexpr std::array<std::string_view, 2> names{"manual", "preauthorized"};
};
template <>
struct EnumWire<MeetingBotCaptureState> {
  static constexpr std::array<std::string_view, 7> names{"NOT_STARTED", "PREFLIGHT", "RECORDING", "PAUSED",
                                                         "STOPPING",    "STOPPED",   "FAILED"};
};
template <>
struct EnumWire<MeetingBotLiveAsrState> {
  static constexpr std::array<std::string_view, 5> names{"OFF", "STARTING", "ACTIVE", "FAILED", "STOPPED"};
};
template <>
struct EnumWire<MeetingBotSonioxState> {
  static constexpr std::array<std::string_view, 6> names{"DISABLED", "CONSENT_REQUIRED", "CONNECTING",
                                                         "ACTIVE",   "FAILED",           "FINISHED"};
};
template <>
struct EnumWire<MeetingBotSpeechState> {
  static constexpr std::array<std::string_view, 5> names{"DISABLED", "ARMED", "SPEAKING", "MUTED", "FAILED"};
};
template <>
struct EnumWire<MeetingBotAudioRouteState> {
  static constexpr std::array<std::string_view, 7> names{"UNKNOWN",   "VERIFYING", "VERIFIED", "LOST",
                                                         "RESTORING", "RESTORED",  "FAILED"};
};

// The span views a static table, so it stays valid for the whole program; its order is that of the
// enumeration.
template <typename E>
constexpr std::span<const std::string_view> wire_strings() {
  return EnumWire<E>::names;
}

template <typename E>
constexpr std::string_view wire(E value) {
  // The number is used as an index without a range check, so `value` must be a declared
  // enumerator, not a number cast from outside. Leaving is 11, and place 11 of the state table is
  // "LEAVING".
  return EnumWire<E>::names[static_cast<std::size_t>(value)];
}

// Exactly a wire string, case included.
template <typename E>
constexpr std::optional<E> from_wire(std::string_view text) {
  // Returns the first match, so strings within one table must be distinct. Across tables they
  // repeat: "FAILED" is in several, so the caller has to name the enumeration. "JOINED" gives
  // index 7 and thus Joined, while "joined" runs through all 17 strings and gives nothing.
  for (std::size_t i = 0; i < EnumWire<E>::names.size(); ++i) {
    if (EnumWire<E>::names[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

// The cleanup warnings, the last three failure codes: the only values a session's warning list may hold.
constexpr bool is_warning_code(MeetingBotFailureCode code) {
  // Compares by number: ReconnectExhausted is 25 and is not a warning, BrowserCleanupFailed is 27
  // and is one.
  return code >= MeetingBotFailureCode::LeaveFailed;
}

// States after which a cancel has nothing more to do. Rejected and Failed are left out, so a
// cancel whose snapshot shows either goes on to the owner or to the cleanup.
constexpr bool is_finished_state(LocalMeetingBotSessionState state) {
  using enum LocalMeetingBotSessionState;
  return state == Stopped || state == StoppedWithWarnings || state == Cancelled || state == Expired;
}

// Adds Leaving to the finished states: the session is on its way out even though its cleanup may
// still be running.
constexpr bool is_closing_state(LocalMeetingBotSessionState state) {
  return state == LocalMeetingBotSessionState::Leaving || is_finished_state(state);
}

}  // namespace vornai_vizez_desktop::meeting_bot
