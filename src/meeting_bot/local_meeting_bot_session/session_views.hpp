#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meeting_bot/local_meeting_bot_session/session_enumerations.hpp"

namespace vornai_vizez_desktop::meeting_bot {

inline constexpr std::uint8_t kSessionViewSchemaVersion = 2;

// The full view of a session, as the commands answer and the change event carries it. The fixed texts
// (`profileScope`, the policies, the display name) follow from these fields when written.
struct LocalMeetingBotSessionSnapshot {
  std::string session_id;
  MeetingBotService service = MeetingBotService::Zoom;
  LocalMeetingBotSessionState state = LocalMeetingBotSessionState::Idle;
  RecordingPolicy recording_policy = RecordingPolicy::Manual;
  std::optional<std::string> application_source_id;
  std::vector<MeetingBotFailureCode> warning_codes;
  MeetingBotCaptureState capture_state = MeetingBotCaptureState::NotStarted;
  MeetingBotLiveAsrState live_asr_state = MeetingBotLiveAsrState::Off;
  MeetingBotSonioxState soniox_state = MeetingBotSonioxState::Disabled;
  MeetingBotSpeechState speech_state = MeetingBotSpeechState::Disabled;
  MeetingBotAudioRouteState audio_route_state = MeetingBotAudioRouteState::Unknown;
  std::optional<MeetingBotFailureCode> failure_code;
  std::uint64_t sequence = 0;

  friend bool operator==(const LocalMeetingBotSessionSnapshot&, const LocalMeetingBotSessionSnapshot&) = default;
};

// What the start command answers: the snapshot's first eleven keys.
struct LocalMeetingBotSessionStartView {
  std::string session_id;
  MeetingBotService service = MeetingBotService::Zoom;
  LocalMeetingBotSessionState state = LocalMeetingBotSessionState::Launching;
  RecordingPolicy recording_policy = RecordingPolicy::Manual;
  std::optional<std::string> application_source_id;
  std::vector<MeetingBotFailureCode> warning_codes;

  friend bool operator==(const LocalMeetingBotSessionStartView&, const LocalMeetingBotSessionStartView&) = default;
};

// The name a view shows; on the meeting page the bot always enters "VornAI Daruv Bot".
std::string_view botDisplayName(RecordingPolicy policy);

// Compact JSON, keys in the views' fixed order.
std::string write_session_snapshot(const LocalMeetingBotSessionSnapshot& snapshot);
std::string write_session_start_view(const LocalMeetingBotSessionStartView& view);

}  // namespace vornai_vizez_desktop::meeting_bot
