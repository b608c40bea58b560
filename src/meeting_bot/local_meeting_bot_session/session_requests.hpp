#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dispatch/command_arguments.hpp"
#include "meeting_bot/local_meeting_bot_session/session_enumerations.hpp"
#include "platform/error.hpp"

namespace vornai_vizez_desktop::meeting_bot {

// The argument `request` of the start command. Its values are only decoded here; the start judges them.
struct StartLocalMeetingBotSessionRequest {
  std::uint8_t schema_version = 0;
  MeetingBotService service = MeetingBotService::Zoom;
  std::string meeting_url;
  MeetingBotMode mode = MeetingBotMode::JoinNow;
  RecordingPolicy recording_policy = RecordingPolicy::Manual;
  std::optional<std::string> join_grant_id;
  std::optional<std::string> recording_grant_id;
  std::optional<std::string> scheduled_at;
  bool notice_confirmed = false;

  friend bool operator==(const StartLocalMeetingBotSessionRequest&,
                         const StartLocalMeetingBotSessionRequest&) = default;
};

// The argument `request` of the get, cancel, leave and extend commands.
struct LocalMeetingBotSessionLookupRequest {
  std::uint8_t schema_version = 0;
  std::string session_id;

  friend bool operator==(const LocalMeetingBotSessionLookupRequest&,
                         const LocalMeetingBotSessionLookupRequest&) = default;
};

// Both read the command's argument `request`, as an object of exactly the record's keys or as an array of its
// values in key order. A refusal is the one text that rejects the call before its body runs.
Result<StartLocalMeetingBotSessionRequest> read_start_session_request(const host::CommandArguments& arguments);
Result<LocalMeetingBotSessionLookupRequest> read_session_lookup_request(const host::CommandArguments& arguments);

}  // namespace vornai_vizez_desktop::meeting_bot
