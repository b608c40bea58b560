#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meeting_bot/local_meeting_bot_session/session_enumerations.hpp"
#include "platform/error.hpp"

namespace vornai_vizez_desktop::meeting_bot {

inline constexpr std::uint8_t kSessionLedgerSchemaVersion = 1;
inline constexpr std::size_t kSessionLedgerMaxBytes = 16'384;
inline constexpr std::size_t kSessionLedgerMaxWarnings = 3;

// The crash ledger's one record: what a later start needs to wind down a session that was active.
struct ActiveMeetingBotSessionLedger {
  std::uint8_t schema_version = kSessionLedgerSchemaVersion;
  std::string session_id;
  std::uint64_t generation = 0;
  MeetingBotService service = MeetingBotService::Zoom;
  LocalMeetingBotSessionState state = LocalMeetingBotSessionState::Launching;
  RecordingPolicy recording_policy = RecordingPolicy::Manual;
  std::optional<std::string> application_source_id;
  std::vector<MeetingBotFailureCode> warning_codes;
  MeetingBotCaptureState capture_state = MeetingBotCaptureState::NotStarted;
  MeetingBotAudioRouteState audio_route_state = MeetingBotAudioRouteState::Unknown;
  std::optional<MeetingBotFailureCode> failure_code;
  std::uint64_t sequence = 0;

  friend bool operator==(const ActiveMeetingBotSessionLedger&, const ActiveMeetingBotSessionLedger&) = default;
};

// "process:<pid>:<creation time>": the pid a non-zero 32-bit decimal (one leading "+" and leading zeros allowed),
// the creation time 1 to 16 lower-case hexadecimal digits.
bool is_valid_application_source_id(std::string_view text);

// The first broken rule's code: "invalid_session_ledger_schema", "invalid_session_id",
// "invalid_session_generation", "invalid_session_sequence", "invalid_application_source_id",
// "invalid_session_ledger_state" or "invalid_session_ledger_warning".
Result<void> validate_session_ledger(const ActiveMeetingBotSessionLedger& ledger);

// Compact JSON, keys in their fixed order; a record that breaks a rule is refused with its code.
Result<std::string> serialize_session_ledger(const ActiveMeetingBotSessionLedger& ledger);

// Any bytes give a record or one code: "invalid_session_ledger" for what is not the record's JSON (size, syntax,
// repeated, unknown or missing keys, types), else the rule codes above.
Result<ActiveMeetingBotSessionLedger> parse_session_ledger(std::string_view bytes);

}  // namespace vornai_vizez_desktop::meeting_bot
