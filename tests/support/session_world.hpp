/*
 * Gives session tests repeatable input: a manual clock, a fixed process number and a counter feed
 * the manager's ids, so a test can compare them with constants. The two builders return a new
 * value on each call, so changing one leaves the next untouched.
 */
#pragma once

#include <chrono>
#include <cstdint>

#include "meeting_bot/local_meeting_bot_session/session_manager.hpp"
#include "platform/testing/manual_clock.hpp"

namespace vornai_vizez_desktop::meeting_bot::testing {

// The first 12 hex digits, 018bcfe5687b, are 1,700,000,000,123, the clock's starting milliseconds.
inline constexpr std::string_view kFirstId = "018bcfe5-687b-79ef-b7aa-12542c21d8af";

// A manager whose ids follow from set inputs: process 4660, the wall clock at 1,700,000,000.123456789 s, and a
// counter of its own that starts at 1.
struct SessionWorld {
  platform::ManualClock clock{true, 1'700'000'000'123};
  std::uint64_t next_counter = 1;
  // Stays below `clock` and `next_counter`, because members are built in declaration order. The
  // lambda holds `this`, so a world must not be copied or moved; successive calls yield 1, 2, 3.
  LocalMeetingBotSessionManager manager{
      clock, SessionIdSource{[] { return std::uint32_t{4660}; }, [this] { return next_counter++; }}};

  // The clock starts at whole milliseconds, so the rest is added here: 123 ms + 456,789 ns =
  // 0.123456789 s.
  SessionWorld() { clock.advance(std::chrono::nanoseconds(456'789)); }

  Result<LocalMeetingBotSessionStartView> start(StartLocalMeetingBotSessionRequest request) {
    return manager.start(std::move(request), settings);
  }

  context::ServiceSettings settings;  // the providers' public hosts
};

inline StartLocalMeetingBotSessionRequest valid_start_request(MeetingBotService service = MeetingBotService::Zoom) {
  StartLocalMeetingBotSessionRequest r;
  r.schema_version = 2;
  r.service = service;
  // The link must match the service; any value other than Zoom or GoogleMeet gets the Teams link.
  r.meeting_url = service == MeetingBotService::Zoom         ? "https://zoom.us/j/1234567890"
                  : service == MeetingBotService::GoogleMeet ? "https://meet.google.com/abc-defg-hij"
                                                             : "https://teams.microsoft.com/meet/1234567890";
  r.mode = MeetingBotMode::JoinNow;
  r.recording_policy = RecordingPolicy::Manual;
  r.notice_confirmed = true;
  return r;
}

// A ledger that passes every rule; cases change one field.
inline ActiveMeetingBotSessionLedger valid_ledger() {
  ActiveMeetingBotSessionLedger l;
  l.session_id = std::string(kFirstId);
  l.generation = 7;
  l.service = MeetingBotService::Teams;
  l.state = LocalMeetingBotSessionState::Joined;
  l.recording_policy = RecordingPolicy::Preauthorized;
  l.application_source_id = "process:4321:1a2b3c";
  l.warning_codes = {MeetingBotFailureCode::LeaveFailed};
  l.capture_state = MeetingBotCaptureState::Recording;
  l.audio_route_state = MeetingBotAudioRouteState::Verified;
  l.failure_code = MeetingBotFailureCode::AudioRouteLost;
  l.sequence = 41;
  return l;
}

}  // namespace vornai_vizez_desktop::meeting_bot::testing
