/*
 * Holds at most one meeting-bot session and moves it through its states under one mutex. start
 * creates the session, or restore_from_ledger rebuilds one left by an earlier run; later calls
 * name it by a ref of id, generation and service, which turns away callers from an older run.
 * Changes raise the session's sequence, and the methods hand out copies, so nothing outside holds
 * a pointer into the manager. A closing session goes through Leaving, set by cancel, and then
 * finish_cleanup. While a recovery is open, start is refused.
 */
#include "meeting_bot/local_meeting_bot_session/session_manager.hpp"

#include <algorithm>
#include <utility>

#include "meeting_bot/meeting_url_rules.hpp"
#include "platform/link_safe_files.hpp"

namespace vornai_vizez_desktop::meeting_bot {

namespace {

using State = LocalMeetingBotSessionState;
using Snapshot = Result<LocalMeetingBotSessionSnapshot>;

// The first limit counts attempts since the last reset and the second counts across resets, so
// resetting cannot extend joining without end.
constexpr std::uint8_t kMaxConsecutiveJoinAttempts = 2;
constexpr std::uint8_t kMaxTotalJoinAttempts = 3;
constexpr std::uint8_t kMaxReconnectAttempts = 2;

// Stays at the largest value instead of wrapping to 0, which the ledger rules refuse and which
// would make a newer state look older.
std::uint64_t saturating_increment(std::uint64_t value) {
  return value == UINT64_MAX ? value : value + 1;
}

// The checks that need no state, in their order; the first failure ends the start.
Result<void> check_start_request(const StartLocalMeetingBotSessionRequest& request,
                                 const context::ServiceSettings& settings) {
  if (request.schema_version != kSessionViewSchemaVersion) return refuse("invalid_schema_version");
  if (!request.notice_confirmed) return refuse("notice_not_confirmed");
  // Joining later, or on a grant, is not offered here: only an immediate join without a grant.
  if (request.mode != MeetingBotMode::JoinNow || request.join_grant_id || request.scheduled_at) {
    return refuse("join_grant_missing");
  }
  if (request.recording_policy != RecordingPolicy::Manual || request.recording_grant_id) {
    return refuse("recording_grant_missing");
  }
  return is_meeting_url_for_service(settings, request.service, request.meeting_url);
}

}  // namespace

Result<void> LocalMeetingBotSession::apply_transition(State target, std::optional<MeetingBotFailureCode> code,
                                                      const SessionTransitionTable& table) {
  // Staying in the same state skips the table. The same code again changes nothing and leaves the
  // sequence alone; a different code, or none in place of one, replaces the old code and counts as
  // a change.
  if (target == state) {
    if (failure_code == code) return {};
    failure_code = code;
    raise_sequence();
    return {};
  }
  if (!table.allows(state, target)) return refuse("invalid_state_transition");
  state = target;
  // The code is replaced on every move, so a caller who wants to keep an earlier failure must pass
  // it in again, as finish_cleanup does.
  failure_code = code;
  raise_sequence();
  return {};
}

// Readers and the ledger file compare sequences to tell newer from older, so a visible change has
// to end with this call. Once at the largest value it stays there, and the ledger refuses that
// value.
void LocalMeetingBotSession::raise_sequence() {
  sequence = saturating_increment(sequence);
}

// A copy without the generation; callers who need that ask for session_ref.
LocalMeetingBotSessionSnapshot LocalMeetingBotSession::snapshot() const {
  return {.session_id = session_id,
          .service = service,
          .state = state,
          .recording_policy = recording_policy,
          .application_source_id = application_source_id,
          .warning_codes = warning_codes,
          .capture_state = capture_state,
          .live_asr_state = live_asr_state,
          .soniox_state = soniox_state,
          .speech_state = speech_state,
          .audio_route_state = audio_route_state,
          .failure_code = failure_code,
          .sequence = sequence};
}

LocalMeetingBotSessionStartView LocalMeetingBotSession::start_view() const {
  return {.session_id = session_id,
          .service = service,
          .state = state,
          .recording_policy = recording_policy,
          .application_source_id = application_source_id,
          .warning_codes = warning_codes};
}

// The counter behind this is shared by the whole process, so two managers using this source still
// draw different numbers.
SessionIdSource process_session_id_source() {
  return SessionIdSource{platform::current_process_id, take_session_id_counter};
}

LocalMeetingBotSessionManager::LocalMeetingBotSessionManager(const platform::Clock& clock, SessionIdSource ids)
    : clock_(clock), ids_(std::move(ids)) {}

// The caller must hold mutex_ for as long as it uses the pointer, since start may replace the
// session. An unknown id gives session_not_found, while the right id with another generation or
// service gives stale_generation.
Result<LocalMeetingBotSession*> LocalMeetingBotSessionManager::running(const MeetingBotSessionRef& ref) {
  if (!session_ || session_->session_id != ref.session_id) return refuse("session_not_found");
  if (session_->generation != ref.generation || session_->service != ref.service) {
    return refuse("stale_generation");
  }
  return &*session_;
}

// Looks at the id alone, for callers who have no full ref yet. Needs mutex_ held, like running.
Result<const LocalMeetingBotSession*> LocalMeetingBotSessionManager::named(std::string_view session_id) const {
  if (!session_ || session_->session_id != session_id) return refuse("session_not_found");
  return &*session_;
}

Result<LocalMeetingBotSessionStartView> LocalMeetingBotSessionManager::start(StartLocalMeetingBotSessionRequest request,
                                                                             const context::ServiceSettings& settings) {
  // Done before locking, since it reads nothing but the arguments. The meeting URL is checked here
  // and not stored in the session by this method.
  TRY(check_start_request(request, settings));

  std::lock_guard lock(mutex_);
  if (recovery_) return refuse("duplicate_bot_detected");
  // A finished session may be replaced, and its refs then fail with session_not_found because the
  // new session has a new id.
  if (session_ && !is_finished_state(session_->state)) return refuse("profile_locked");

  // Built whole before anything is replaced, so that a throw on the way leaves the manager as it was.
  LocalMeetingBotSession next;
  next.generation = saturating_increment(generation_counter_);
  SessionIdInputs inputs;
  inputs.generation = next.generation;
  // Drawn only after the refusals above, so a refused start uses up no counter value.
  inputs.counter = ids_.take_counter();
  inputs.process_id = ids_.process_id();
  split_wall_time(clock_.wall_now_ns(), inputs);
  next.session_id = make_session_id(inputs);
  next.recording_policy = request.recording_policy;
  next.service = request.service;
  next.state = State::Launching;

  // From here on nothing is left to build: the new generation and session are put in place
  // together under the lock.
  generation_counter_ = next.generation;
  session_ = std::move(next);
  return session_->start_view();
}

Snapshot LocalMeetingBotSessionManager::lookup(std::string_view session_id) const {
  // A malformed id gets its own code and does not take the lock; session_ref has no such check and
  // answers session_not_found.
  if (!is_session_id_shape(session_id)) return refuse("invalid_session_id");
  std::lock_guard lock(mutex_);
  return TRY(named(session_id))->snapshot();
}

Result<MeetingBotSessionRef> LocalMeetingBotSessionManager::session_ref(std::string_view session_id) const {
  std::lock_guard lock(mutex_);
  return TRY(named(session_id))->ref();
}

// Copies the whole session under the lock, so ledger_record_from_session can work on a consistent
// state after the lock is released. It repeats the checks of running, which a const method cannot
// call.
Result<LocalMeetingBotSession> LocalMeetingBotSessionManager::record(const MeetingBotSessionRef& ref) const {
  std::lock_guard lock(mutex_);
  if (!session_ || session_->session_id != ref.session_id) return refuse("session_not_found");
  if (session_->generation != ref.generation || session_->service != ref.service) return refuse("stale_generation");
  return *session_;
}

Snapshot LocalMeetingBotSessionManager::fail(const MeetingBotSessionRef& ref, MeetingBotFailureCode code) {
  std::lock_guard lock(mutex_);
  auto* session = TRY(running(ref));
  // Sets Failed directly, without asking the transition table. A session that is already closing
  // is left as it is, with no new code and no new sequence, and the caller still gets a snapshot,
  // so a late failure report is not an error.
  if (!is_closing_state(session->state)) {
    session->state = State::Failed;
    session->failure_code = code;
    session->raise_sequence();
  }
  return session->snapshot();
}

Snapshot LocalMeetingBotSessionManager::cancel(std::string_view session_id) {
  std::lock_guard lock(mutex_);
  TRY(named(session_id));
  auto& session = *session_;
  // Repeating a cancel is harmless: a closing session is returned unchanged.
  if (is_closing_state(session.state)) return session.snapshot();
  // A scheduled session goes straight to Cancelled and its code is cleared. Others go to Leaving
  // with their failure code kept, and wait there for finish_cleanup.
  if (session.state == State::Scheduled) {
    session.state = State::Cancelled;
    session.failure_code.reset();
  } else {
    session.state = State::Leaving;
  }
  session.raise_sequence();
  return session.snapshot();
}

Snapshot LocalMeetingBotSessionManager::finish_cleanup(const MeetingBotSessionRef& ref,
                                                       std::vector<MeetingBotFailureCode> warnings) {
  // One code that is not a warning refuses the whole call before any change. An empty list passes
  // and leads to Stopped.
  if (!std::ranges::all_of(warnings, is_warning_code)) return refuse("invalid_cleanup_warning");
  std::lock_guard lock(mutex_);
  auto* session = TRY(running(ref));
  if (session->state != State::Leaving) return refuse("invalid_state_transition");
  const State target = warnings.empty() ? State::Stopped : State::StoppedWithWarnings;
  // The existing failure code is passed on, so a session that failed before leaving still shows
  // why after cleanup. This step raises the sequence once, and the warnings set next under the
  // same lock belong to that same sequence.
  TRY(session->apply_transition(target, session->failure_code));
  session->warning_codes = std::move(warnings);
  return session->snapshot();
}

Snapshot LocalMeetingBotSessionManager::transition(const MeetingBotSessionRef& ref,
                                                   std::optional<SessionTransition> change) {
  std::lock_guard lock(mutex_);
  auto* session = TRY(running(ref));
  // Without a change the call just checks the ref and returns the current snapshot, with the
  // sequence untouched.
  if (change) TRY(session->apply_transition(change->target, change->failure_code));
  return session->snapshot();
}

Snapshot LocalMeetingBotSessionManager::record_join_attempt(const MeetingBotSessionRef& ref, bool reset) {
  std::lock_guard lock(mutex_);
  auto* session = TRY(running(ref));
  if (session->state != State::Prejoin && session->state != State::Joining) {
    return refuse("invalid_state_transition");
  }
  // Clears the consecutive count before the limits are tested; the total stays.
  if (reset) session->consecutive_join_attempts = 0;
  // Without resets, calls one and two are counted and the third fails the session. If the third
  // call resets, the counts become 1 and 3, and a fourth call fails on the total even with a
  // reset. The failing call itself is not counted.
  if (session->total_join_attempts >= kMaxTotalJoinAttempts ||
      session->consecutive_join_attempts >= kMaxConsecutiveJoinAttempts) {
    session->state = State::Failed;
    session->failure_code = MeetingBotFailureCode::JoinVerificationFailed;
  } else {
    ++session->consecutive_join_attempts;
    ++session->total_join_attempts;
  }
  session->raise_sequence();
  return session->snapshot();
}

Snapshot LocalMeetingBotSessionManager::record_reconnect_attempt(const MeetingBotSessionRef& ref) {
  std::lock_guard lock(mutex_);
  auto* session = TRY(running(ref));
  if (session->state != State::Reconnecting) return refuse("invalid_state_transition");
  // The first two calls are counted and the third turns the session to Failed. That outcome is a
  // normal snapshot and not an error, so callers must look at its state.
  if (session->reconnect_attempts >= kMaxReconnectAttempts) {
    session->state = State::Failed;
    session->failure_code = MeetingBotFailureCode::ReconnectExhausted;
  } else {
    ++session->reconnect_attempts;
  }
  session->raise_sequence();
  return session->snapshot();
}

Snapshot LocalMeetingBotSessionManager::set_media_states(const MeetingBotSessionRef& ref,
                                                         const SessionMediaStates& states) {
  std::lock_guard lock(mutex_);
  auto* session = TRY(running(ref));
  // A field left empty keeps the session's present value. The sequence rises in any case, even
  // when no field was given.
  session->live_asr_state = states.live_asr_state.value_or(session->live_asr_state);
  session->speech_state = states.speech_state.value_or(session->speech_state);
  session->soniox_state = states.soniox_state.value_or(session->soniox_state);
  session->capture_state = states.capture_state.value_or(session->capture_state);
  session->audio_route_state = states.audio_route_state.value_or(session->audio_route_state);
  session->raise_sequence();
  return session->snapshot();
}

Snapshot LocalMeetingBotSessionManager::set_application_source_id(const MeetingBotSessionRef& ref,
                                                                  std::string_view source_id) {
  if (!is_valid_application_source_id(source_id)) return refuse("invalid_application_source_id");
  // Copied before the lock, so a failed allocation changes nothing and the locked part is just a
  // move. The check above is the one the ledger uses, so an id accepted here does not later block
  // writing the ledger.
  std::string copy(source_id);
  std::lock_guard lock(mutex_);
  auto* session = TRY(running(ref));
  session->application_source_id = std::move(copy);
  session->raise_sequence();
  return session->snapshot();
}

// Everything is built and validated outside the lock, and the manager changes only after the last
// refusal. Media states that the ledger has no field for keep their defaults.
Snapshot LocalMeetingBotSessionManager::restore_from_ledger(ActiveMeetingBotSessionLedger ledger) {
  TRY(validate_session_ledger(ledger));
  LocalMeetingBotSession restored;
  restored.session_id = std::move(ledger.session_id);
  restored.generation = ledger.generation;
  restored.warning_codes = std::move(ledger.warning_codes);
  restored.application_source_id = std::move(ledger.application_source_id);
  restored.recording_policy = ledger.recording_policy;
  restored.service = ledger.service;
  restored.capture_state = ledger.capture_state;
  // The validation has excluded the largest sequence, so the restored run's first change still rises.
  restored.sequence = ledger.sequence + 1;
  // Whatever it was doing, the old run's browser is gone or not ours any more: it can only be wound down.
  restored.state = State::Failed;
  // A code recorded before the restart is kept; otherwise the session gets DuplicateBotDetected.
  restored.failure_code = ledger.failure_code.value_or(MeetingBotFailureCode::DuplicateBotDetected);
  // Taken before restored is moved into the manager, since its id string is gone afterwards.
  MeetingBotSessionRef ref = restored.ref();

  std::lock_guard lock(mutex_);
  // Recovery needs an empty manager: even a finished session blocks it, so it has to come before
  // the first start.
  if (session_ || recovery_) return refuse("profile_locked");
  // Keeps later generations above the restored one: with a counter of 0 and a ledger generation of
  // 7 the counter becomes 7, and the next start takes 8.
  generation_counter_ = std::max(generation_counter_, restored.generation);
  session_ = std::move(restored);
  recovery_ = std::move(ref);
  return session_->snapshot();
}

bool LocalMeetingBotSessionManager::is_recovering(const MeetingBotSessionRef& ref) const {
  std::lock_guard lock(mutex_);
  return recovery_ && *recovery_ == ref;
}

Snapshot LocalMeetingBotSessionManager::finish_recovery(MeetingBotSessionRef ref) {
  std::lock_guard lock(mutex_);
  if (!recovery_) return refuse("recovery_not_active");
  if (*recovery_ != ref) return refuse("stale_generation");
  // Looked up before the reset, so if the session is not found the recovery stays open. The
  // session itself stays in the manager, and start still refuses until its state is a finished
  // one.
  auto snapshot = TRY(named(ref.session_id))->snapshot();
  recovery_.reset();
  return snapshot;
}

}  // namespace vornai_vizez_desktop::meeting_bot
