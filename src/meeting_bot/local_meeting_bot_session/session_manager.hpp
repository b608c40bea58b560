#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/service_settings.hpp"
#include "meeting_bot/local_meeting_bot_session/session_enumerations.hpp"
#include "meeting_bot/local_meeting_bot_session/session_id.hpp"
#include "meeting_bot/local_meeting_bot_session/session_ledger.hpp"
#include "meeting_bot/local_meeting_bot_session/session_requests.hpp"
#include "meeting_bot/local_meeting_bot_session/session_transitions.hpp"
#include "meeting_bot/local_meeting_bot_session/session_views.hpp"
#include "platform/clock.hpp"
#include "platform/error.hpp"

namespace vornai_vizez_desktop::meeting_bot {

// One session run. Everyone who acts on their own run holds its ref, so that a stale caller never touches a newer one.
struct MeetingBotSessionRef {
  std::string session_id;
  std::uint64_t generation = 0;
  MeetingBotService service = MeetingBotService::Zoom;

  friend bool operator==(const MeetingBotSessionRef&, const MeetingBotSessionRef&) = default;
};

// A target state, with the failure code to store beside it (none clears a stored one).
struct SessionTransition {
  LocalMeetingBotSessionState target = LocalMeetingBotSessionState::Idle;
  std::optional<MeetingBotFailureCode> failure_code;
};

// The values to replace; those left out are kept.
struct SessionMediaStates {
  std::optional<MeetingBotLiveAsrState> live_asr_state;
  std::optional<MeetingBotSpeechState> speech_state;
  std::optional<MeetingBotSonioxState> soniox_state;
  std::optional<MeetingBotCaptureState> capture_state;
  std::optional<MeetingBotAudioRouteState> audio_route_state;
};

// The session record. Its counters are in no view; they only decide when joining or reconnecting has failed.
struct LocalMeetingBotSession {
  std::string session_id;
  std::vector<MeetingBotFailureCode> warning_codes;
  std::optional<std::string> application_source_id;
  std::uint64_t generation = 0;
  std::uint64_t sequence = 1;
  RecordingPolicy recording_policy = RecordingPolicy::Manual;
  MeetingBotService service = MeetingBotService::Zoom;
  MeetingBotLiveAsrState live_asr_state = MeetingBotLiveAsrState::Off;
  MeetingBotSpeechState speech_state = MeetingBotSpeechState::Disabled;
  MeetingBotSonioxState soniox_state = MeetingBotSonioxState::Disabled;
  MeetingBotCaptureState capture_state = MeetingBotCaptureState::NotStarted;
  MeetingBotAudioRouteState audio_route_state = MeetingBotAudioRouteState::Unknown;
  LocalMeetingBotSessionState state = LocalMeetingBotSessionState::Launching;
  std::optional<MeetingBotFailureCode> failure_code;
  std::uint8_t consecutive_join_attempts = 0;
  std::uint8_t total_join_attempts = 0;
  std::uint8_t reconnect_attempts = 0;

  // The table check of `transition` and `finish_cleanup`; "invalid_state_transition" changes nothing.
  Result<void> apply_transition(LocalMeetingBotSessionState target, std::optional<MeetingBotFailureCode> failure_code,
                                const SessionTransitionTable& table = kSessionTransitions);
  // Every change raises the sequence by one; at the largest value it stays there rather than wrap to an older one.
  void raise_sequence();

  LocalMeetingBotSessionSnapshot snapshot() const;
  LocalMeetingBotSessionStartView start_view() const;
  MeetingBotSessionRef ref() const { return {session_id, generation, service}; }
};

// Where a new session id's process id and counter come from; tests set both.
struct SessionIdSource {
  std::function<std::uint32_t()> process_id;
  std::function<std::uint64_t()> take_counter = take_session_id_counter;
};
SessionIdSource process_session_id_source();

// The program's one local meeting bot session, its recovery slot and its generation counter, under one lock. Every
// operation checks, changes and copies under that lock once and does no input or output; an error changes nothing.
class LocalMeetingBotSessionManager {
 public:
  explicit LocalMeetingBotSessionManager(const platform::Clock& clock,
                                         SessionIdSource ids = process_session_id_source());

  // The meeting link is judged against the program's service settings.
  Result<LocalMeetingBotSessionStartView> start(StartLocalMeetingBotSessionRequest request,
                                                const context::ServiceSettings& settings);
  Result<LocalMeetingBotSessionSnapshot> lookup(std::string_view session_id) const;
  Result<MeetingBotSessionRef> session_ref(std::string_view session_id) const;
  // A copy of the whole record of this run, taken under the lock in one piece.
  Result<LocalMeetingBotSession> record(const MeetingBotSessionRef& ref) const;
  Result<LocalMeetingBotSessionSnapshot> fail(const MeetingBotSessionRef& ref, MeetingBotFailureCode code);
  Result<LocalMeetingBotSessionSnapshot> cancel(std::string_view session_id);
  Result<LocalMeetingBotSessionSnapshot> finish_cleanup(const MeetingBotSessionRef& ref,
                                                        std::vector<MeetingBotFailureCode> warnings);
  // No requested change answers the snapshot as it is.
  Result<LocalMeetingBotSessionSnapshot> transition(const MeetingBotSessionRef& ref,
                                                    std::optional<SessionTransition> change);
  Result<LocalMeetingBotSessionSnapshot> record_join_attempt(const MeetingBotSessionRef& ref, bool reset);
  Result<LocalMeetingBotSessionSnapshot> record_reconnect_attempt(const MeetingBotSessionRef& ref);
  Result<LocalMeetingBotSessionSnapshot> set_media_states(const MeetingBotSessionRef& ref,
                                                          const SessionMediaStates& states);
  Result<LocalMeetingBotSessionSnapshot> set_application_source_id(const MeetingBotSessionRef& ref,
                                                                   std::string_view source_id);
  Result<LocalMeetingBotSessionSnapshot> restore_from_ledger(ActiveMeetingBotSessionLedger ledger);
  bool is_recovering(const MeetingBotSessionRef& ref) const;
  Result<LocalMeetingBotSessionSnapshot> finish_recovery(MeetingBotSessionRef ref);

 private:
  // Presence, id, generation, service, in that order.
  Result<LocalMeetingBotSession*> running(const MeetingBotSessionRef& ref);
  Result<const LocalMeetingBotSession*> named(std::string_view session_id) const;

  const platform::Clock& clock_;
  SessionIdSource ids_;

  mutable std::mutex mutex_;
  std::optional<LocalMeetingBotSession> session_;
  std::optional<MeetingBotSessionRef> recovery_;
  std::uint64_t generation_counter_ = 0;
};

}  // namespace vornai_vizez_desktop::meeting_bot
