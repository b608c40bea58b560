/*
 * Drives one meeting session on its owner thread, from page load to the worker's final stop. Each
 * pass sends the worker the command of the current phase, has the provider's adapter classify the
 * observation that comes back, and turns the verdict into a session state change, a phase change
 * or the end. The session manager holds the published state, while the phase and its timers live
 * in the run itself; the two move together but are not the same. Other threads reach a run through
 * the owner's atomic flags. However the passes end, the teardown asks the worker to leave, and the
 * slot is released last.
 */
#include "meeting_bot/local_meeting_bot_session/session_supervisor.hpp"

#include <algorithm>
#include <limits>

#include "local_meeting_bot_automation/providers/provider_adapter.hpp"
#include "meeting_bot/local_meeting_bot_session/session_ledger_file.hpp"
#include "meeting_bot/local_meeting_bot_session/session_publication.hpp"
#include "platform/process_table.hpp"

namespace vornai_vizez_desktop::meeting_bot {

namespace automation = local_meeting_bot_automation;
using automation::AdmissionTracker;
using automation::ClassifierAction;
using automation::ClassifierVerdict;
using automation::MeetingAutomationWorker;
using automation::MeetingBotSessionOwner;
using automation::ProviderAdapter;
using automation::ReplyReceiver;
using automation::WorkerCommand;
using automation::WorkerExchangeState;
using automation::WorkerIdentity;
using automation::WorkerReply;
using platform::Clock;
using State = LocalMeetingBotSessionState;

Result<std::uint64_t> process_creation_time(pid_t pid) {
  auto status = TRY(platform::read_process_status(pid));
  if (status.start_time == 0) return fail("process_status_unavailable");
  return status.start_time;
}

// Status and image come from two separate reads, and a failure of either fails the whole. A start
// of 0 is refused because identify_browser compares start times.
Result<ProcessFacts> read_process_facts(pid_t pid) {
  auto status = TRY(platform::read_process_status(pid));
  if (status.start_time == 0) return fail("process_status_unavailable");
  auto executable = TRY(platform::read_process_executable(pid));
  return ProcessFacts{status.parent, status.start_time, std::move(executable)};
}

std::optional<std::string> format_application_source_id(std::uint32_t pid, std::uint64_t start) {
  if (start == 0) return std::nullopt;
  // Sixteen hex digits hold any 64-bit value, plus the terminator. Pid 4242 with start 255 gives
  // "process:4242:ff".
  char hex[17];
  int length = std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(start));
  return "process:" + std::to_string(pid) + ":" + std::string(hex, static_cast<std::size_t>(length));
}

std::optional<std::string> identify_browser(const SupervisorWorld& world, pid_t browser, pid_t worker) {
  // The browser pid comes from the worker's reply as an unsigned number; one too large for pid_t
  // turns negative in the cast and is refused here.
  if (browser <= 0 || worker <= 0 || browser == worker) return std::nullopt;
  auto browser_facts = world.read_process(browser);
  auto worker_facts = world.read_process(worker);
  if (!browser_facts || !worker_facts) return std::nullopt;
  if (browser_facts->parent != worker) {
    // The worker's browser job runs under a keeper forked from the worker: its image, the worker its parent.
    // Nothing deeper: a browser started by anything else in the tree is not the worker's.
    if (browser_facts->parent <= 0) return std::nullopt;
    auto keeper = world.read_process(browser_facts->parent);
    // Comparing images tells the keeper, which still runs the worker's executable, from another
    // program the worker may have started.
    if (!keeper || keeper->parent != worker || keeper->executable != worker_facts->executable) return std::nullopt;
  }
  // The image is checked for both shapes, direct child and child of the keeper.
  if (!world.accept_browser_executable(browser_facts->executable)) return std::nullopt;
  // Start ticks, not wall times: boot time as /proc/stat gives it can move by a second between two reads.
  if (browser_facts->start_ticks < worker_facts->start_ticks) return std::nullopt;
  return format_application_source_id(static_cast<std::uint32_t>(browser), browser_facts->start_ticks);
}

namespace {

// What a pass decided.
enum class Step { Stay, Moved, RetryJoin, End };

// One run of one session, used once. It keeps references to the worker, the receiver, the ref and
// the world, all of which the caller must keep alive until run() returns.
class SupervisorRun {
 public:
  SupervisorRun(shell::Application& application, MeetingBotSessionOwner& owner, const MeetingBotSessionRef& ref,
                MeetingAutomationWorker& worker, ReplyReceiver& replies, const SupervisorWorld& world,
                WorkerIdentity identity)
      : application_(application),
        manager_(application.states().state<LocalMeetingBotSessionManager>()),
        owner_(owner),
        ref_(ref),
        worker_(worker),
        replies_(replies),
        world_(world),
        clock_(worker.clock()),
        identity_(identity),
        adapter_(world.adapter(meeting_provider_of(ref.service))) {
    exchange_.session_id = identity.session_id;
    exchange_.generation = identity.generation;
    // Stays fixed for the whole run, unlike phase_started_; the exchanges and the admission clock
    // count from it.
    session_origin_ = clock_.now();
    phase_started_ = session_origin_;
    tracker_.reset();
  }

  // A stop set before the first pass skips the passes but not the teardown, since the worker is
  // already running.
  bool run() {
    if (!owner_.stop.load()) passes();
    return teardown();
  }

 private:
  // Repeats passes until one answers End or the stop flag is set. The flag is read after each
  // pass, so a pass that sets it itself, as a rejection does, ends the loop the same way.
  void passes() {
    for (;;) {
      const Step step = pass();
      if (step == Step::End) return;
      // Stay and Moved both wait 250 ms before the next command; a join retry goes out at once.
      if (step != Step::RetryJoin) clock_.sleep_for(kPassPause);
      // A first pass that could not identify the browser has returned End above, so reaching this
      // line means it was identified.
      identified_ = true;
      if (owner_.stop.load()) return;
    }
  }

  // One exchange with the worker and its consequences. The reply is sorted by kind first: errors
  // and failure replies end the run, and only an observation reaches the classifier.
  Step pass() {
    auto reply = world_.exchange(worker_, replies_, exchange_, identity_.session_id, identity_.generation, phase_,
                                session_origin_, &owner_.stop);
    if (!reply) {
      // Cancelled while stop is set is the requested end and no failure; the teardown then closes
      // the session. Cancelled without it is recorded like any other error.
      if (!(reply.error() == AutomationErrorCode::Cancelled && owner_.stop.load())) fail(reply.error());
      return Step::End;
    }
    if (auto* failure = std::get_if<automation::FailureReply>(&reply->payload)) {
      fail(failure->code);
      return Step::End;
    }
    auto* observed = std::get_if<automation::ObservationReply>(&reply->payload);
    if (observed == nullptr) {
      // A leave result the supervisor never asked for: the browser's end, not the meeting's.
      fail_directly_and_publish(application_, manager_, ref_, MeetingBotFailureCode::BrowserMissing);
      return Step::End;
    }
    // Comes before the observation is judged, so no page of an unidentified browser can move the
    // session.
    if (!identified_ && !identify(observed->edge_process_id)) {
      fail_directly_and_publish(application_, manager_, ref_, MeetingBotFailureCode::BrowserMissing);
      return Step::End;
    }
    // Remembered because apply may change phase_. A phase entered in this pass has only just
    // started its clock, so its limit is left to the next pass.
    const WorkerCommand phase = phase_;
    const Step step = apply(classify(observed->observation));
    if (step == Step::End || phase_ != phase) return step;
    return check_limit();
  }

  // Also false when the manager does not take the source id, which the caller treats like a
  // browser that could not be identified.
  bool identify(std::uint32_t edge_process_id) {
    auto source = identify_browser(world_, static_cast<pid_t>(edge_process_id), worker_.pid());
    if (!source) return false;
    return publish_if_changed(application_, manager_, manager_.set_application_source_id(ref_, *source));
  }

  // Only admission needs memory across passes: it gets the tracker and the milliseconds since the
  // session's origin. The phase never becomes leave, because the teardown sends that command
  // directly.
  ClassifierVerdict classify(const automation::PageObservation& observation) {
    switch (phase_) {
      case WorkerCommand::load:
        return adapter_.classify_load(observation);
      case WorkerCommand::sign_in_check:
        return adapter_.classify_sign_in_check(observation);
      case WorkerCommand::prepare:
        return adapter_.classify_prepare(observation);
      case WorkerCommand::join:
        return adapter_.classify_join(observation);
      case WorkerCommand::admission:
        return adapter_.classify_admission(observation, tracker_,
                                           automation::session_clock_ms(clock_, session_origin_));
      case WorkerCommand::monitor:
      case WorkerCommand::leave:
        break;
    }
    return adapter_.classify_monitor(observation);
  }

  // Turns a verdict into the next step for the current phase. A case that breaks out of the switch
  // had no use for the verdict: a Failure then ends the run with its own reason, and the rest end
  // it as UnsupportedPage.
  Step apply(ClassifierVerdict verdict) {
    const ClassifierAction action = verdict.action;
    const AutomationErrorCode reason = verdict.reason;
    // Both mean nothing to do yet; InMeeting does not skip phases before admission.
    auto waiting = [&] { return action == ClassifierAction::KeepWaiting || action == ClassifierAction::InMeeting; };
    switch (phase_) {
      case WorkerCommand::load:
        if (action == ClassifierAction::PageLoaded) return move_to(WorkerCommand::sign_in_check);
        if (waiting()) return Step::Stay;
        if (action == ClassifierAction::Failure) {
          // Pages that are still on their way show nobody's variant for a while.
          if (reason == AutomationErrorCode::UnsupportedPage && phase_elapsed() < kLoadLimit) return Step::Stay;
          return end_with(reason);
        }
        return end_with(AutomationErrorCode::UnsupportedPage);
      case WorkerCommand::sign_in_check:
        if (action == ClassifierAction::NoSignInBlocker) {
          // The state changes before the phase, so a refused change ends the run before prepare is
          // sent.
          if (!change(State::Prejoin)) return Step::End;
          return move_to(WorkerCommand::prepare);
        }
        if (waiting()) return Step::Stay;
        if (action == ClassifierAction::UserActionRequired) {
          const bool sign_in = reason == AutomationErrorCode::SignInRequired ||
                               reason == AutomationErrorCode::MfaRequired ||
                               reason == AutomationErrorCode::CaptchaRequired;
          // Stays in this phase, so the check repeats until the user has acted. The limit applies
          // only while the session is LAUNCHING, so this wait has none.
          return change(sign_in ? State::AuthRequired : State::UserActionRequired, reason) ? Step::Stay : Step::End;
        }
        break;
      case WorkerCommand::prepare:
      case WorkerCommand::join:
        return apply_before_admission(action, reason);
      case WorkerCommand::admission:
        return apply_admission(action, reason);
      case WorkerCommand::monitor:
        if (waiting()) return Step::Stay;
        if (action == ClassifierAction::Reconnecting) {
          if (!change(State::Reconnecting)) return Step::End;
          // The manager keeps the count and answers with the session FAILED once the attempts are
          // used up, hence the look at the state below.
          auto counted = manager_.record_reconnect_attempt(ref_);
          if (!publish_if_changed(application_, manager_, counted)) return end_with(AutomationErrorCode::SessionMismatch);
          if (counted->state == State::Failed) return end_with(AutomationErrorCode::ReconnectExhausted);
          // Admission has to be shown afresh after a reconnect; what the tracker gathered before
          // must not count.
          tracker_.reset();
          return move_to(WorkerCommand::admission);
        }
        if (action == ClassifierAction::Terminal) return end_with(reason);
        break;
      case WorkerCommand::leave:
        break;
    }
    if (action == ClassifierAction::Failure) return end_with(reason);
    return end_with(AutomationErrorCode::UnsupportedPage);
  }

  // Prepare and join share this path. They differ in the verdict that moves them on, and in that
  // join counts an attempt and enters JOINING before admission begins.
  Step apply_before_admission(ClassifierAction action, AutomationErrorCode reason) {
    const bool joining = phase_ == WorkerCommand::join;
    const ClassifierAction forward = joining ? ClassifierAction::JoinRequested : ClassifierAction::ReadyToJoin;
    if (action == forward) {
      // A session may not go straight from USER_ACTION_REQUIRED onwards here, so it returns to
      // PREJOIN first.
      if (!leave_user_action()) return Step::End;
      if (!joining) return move_to(WorkerCommand::join);
      auto counted = manager_.record_join_attempt(ref_, false);
      if (!publish_if_changed(application_, manager_, counted)) return end_with(AutomationErrorCode::SessionMismatch);
      if (counted->state == State::Failed) return end_with(AutomationErrorCode::JoinVerificationFailed);
      // Held at 255 rather than wrapping to 0, which would make the run look as if it had a retry
      // left.
      join_attempts_ = static_cast<std::uint8_t>(std::min(255, join_attempts_ + 1));
      // A second attempt finds the session already JOINING, which the table does not repeat.
      if (counted->state != State::Joining && !change(State::Joining)) return Step::End;
      return move_to(WorkerCommand::admission);
    }
    if (action == ClassifierAction::KeepWaiting) {
      // The page is waiting again, so the user has done their part. The clock restarts because the
      // time the user took must not use up the 30 s limit.
      if (session_state() == State::UserActionRequired) {
        if (!change(State::Prejoin)) return Step::End;
        phase_started_ = clock_.now();
      }
      return Step::Stay;
    }
    if (action == ClassifierAction::InMeeting) return Step::Stay;
    if (action == ClassifierAction::UserActionRequired)
      return change(State::UserActionRequired, reason) ? Step::Stay : Step::End;
    if (action == ClassifierAction::Terminal || action == ClassifierAction::Failure) return end_with(reason);
    return end_with(AutomationErrorCode::UnsupportedPage);
  }

  // Admission follows both a join and a reconnect, so several verdicts depend on which state the
  // session is in.
  Step apply_admission(ClassifierAction action, AutomationErrorCode reason) {
    switch (action) {
      case ClassifierAction::KeepWaiting:
      case ClassifierAction::InMeeting:
        return Step::Stay;
      case ClassifierAction::InWaitingRoom:
        // Only a JOINING session enters WAITING_ROOM, with a fresh clock for the longer limit. A
        // RECONNECTING one keeps its state, and with it the 90 s admission limit.
        if (session_state() == State::Joining) {
          if (!change(State::WaitingRoom)) return Step::End;
          phase_started_ = clock_.now();
        }
        return Step::Stay;
      case ClassifierAction::Admitted:
        if (!change(State::Joined)) return Step::End;
        return move_to(WorkerCommand::monitor);
      case ClassifierAction::Terminal:
        // The table has no way from RECONNECTING to REJECTED: the meeting's end there is a failure with its
        // own reason, not a refused transition.
        if (session_state() == State::Reconnecting) return end_with(reason);
        if (!change(State::Rejected, reason)) return Step::End;
        // A rejection is an outcome, not a failure: instead of recording one, the run asks itself
        // to stop, and passes() leaves after this pass.
        owner_.stop.store(true);
        return Step::Stay;
      case ClassifierAction::Failure:
        return end_with(reason);
      default:
        return end_with(AutomationErrorCode::UnsupportedPage);
    }
  }

  // USER_ACTION_REQUIRED ends once the page moves on by itself.
  bool leave_user_action() {
    if (session_state() != State::UserActionRequired) return true;
    return change(State::Prejoin);
  }

  // Called only when a pass left the phase unchanged. No limit is set while the user has to act or
  // once the meeting is being monitored.
  Step check_limit() {
    const State state = session_state();
    std::optional<Clock::Duration> limit;
    switch (phase_) {
      case WorkerCommand::load:
        limit = kLoadLimit;
        break;
      case WorkerCommand::sign_in_check:
        if (state == State::Launching) limit = kPreJoinLimit;
        break;
      case WorkerCommand::prepare:
      case WorkerCommand::join:
        if (state != State::UserActionRequired) limit = kPreJoinLimit;
        break;
      case WorkerCommand::admission:
        // The extend flag is read on each pass, so it works in the middle of a wait: 2000 s in the
        // waiting room is too long without it and allowed with it.
        if (state != State::WaitingRoom) limit = kAdmissionLimit;
        else limit = owner_.extend.load() ? kExtendedWaitingRoomLimit : kWaitingRoomLimit;
        break;
      case WorkerCommand::monitor:
      case WorkerCommand::leave:
        break;
    }
    if (!limit || phase_elapsed() <= *limit) return Step::Stay;
    // The first join makes the count 1, so a timeout outside the waiting room presses join once
    // more. That makes it 2, and the next such timeout ends the run.
    if (phase_ == WorkerCommand::admission && state != State::WaitingRoom && join_attempts_ <= 1) {
      tracker_.reset();
      phase_started_ = clock_.now();
      phase_ = WorkerCommand::join;
      return Step::RetryJoin;
    }
    return end_with(AutomationErrorCode::TimedOut);
  }

  // Runs after every end, whether stop, rejection, meeting end or failure. Media states go quiet
  // and the session is cancelled first, then the worker is asked to leave, and what went wrong
  // there is attached as warnings when the cleanup is finished.
  bool teardown() {
    exchange_.leaving = true;
    SessionMediaStates quiet;
    quiet.speech_state = MeetingBotSpeechState::Disabled;
    quiet.audio_route_state = MeetingBotAudioRouteState::Unknown;
    publish_if_changed(application_, manager_, manager_.set_media_states(ref_, quiet));
    publish_if_changed(application_, manager_, manager_.cancel(ref_.session_id));

    std::vector<MeetingBotFailureCode> warnings;
    // Keeps each code once: an outcome with left false and leave_failed true gives a single
    // LeaveFailed.
    auto warn = [&](MeetingBotFailureCode code) {
      if (std::ranges::find(warnings, code) == warnings.end()) warnings.push_back(code);
    };
    // No stop flag is passed, because it is often set by now and would cancel the leave itself.
    auto left = world_.exchange(worker_, replies_, exchange_, identity_.session_id, identity_.generation,
                               WorkerCommand::leave, session_origin_, nullptr);
    auto* result = left ? std::get_if<automation::LeaveResultReply>(&left->payload) : nullptr;
    // Without a leave result neither the leaving nor the browser's end is confirmed, so both are
    // warned of.
    if (result == nullptr) {
      warn(MeetingBotFailureCode::LeaveFailed);
      warn(MeetingBotFailureCode::BrowserCleanupFailed);
    } else {
      if (!result->outcome.left) warn(MeetingBotFailureCode::LeaveFailed);
      if (!result->outcome.browser_closed) warn(MeetingBotFailureCode::BrowserCleanupFailed);
      if (result->outcome.leave_failed) warn(MeetingBotFailureCode::LeaveFailed);
      if (result->outcome.browser_cleanup_failed) warn(MeetingBotFailureCode::BrowserCleanupFailed);
    }

    SessionMediaStates unrouted;
    unrouted.audio_route_state = MeetingBotAudioRouteState::Unknown;
    publish_if_changed(application_, manager_, manager_.set_media_states(ref_, unrouted));
    publish_if_changed(application_, manager_, manager_.finish_cleanup(ref_, std::move(warnings)));
    // The session is already finished at this point, so the answer does not change its state; it
    // decides whether the ledger may go.
    return world_.stop_worker(worker_, clock_.now() + kWorkerFinalStop);
  }

  // Restarts the phase clock with each change of phase, so that limits never carry over from the
  // phase before.
  Step move_to(WorkerCommand next) {
    phase_ = next;
    phase_started_ = clock_.now();
    return Step::Moved;
  }

  Step end_with(AutomationErrorCode code) {
    fail_and_publish(application_, manager_, ref_, code);
    return Step::End;
  }
  void fail(AutomationErrorCode code) { fail_and_publish(application_, manager_, ref_, code); }

  // A refused change ends the run as a mismatch; a cancel that came first makes the failure change nothing.
  bool change(State target, std::optional<AutomationErrorCode> reason = std::nullopt) {
    // A failure code goes along only where a reason is given, as with user action and rejection.
    SessionTransition transition{target, std::nullopt};
    if (reason) transition.failure_code = failure_code_for_automation_error(*reason);
    if (transition_and_publish(application_, manager_, ref_, transition)) return true;
    fail(AutomationErrorCode::SessionMismatch);
    return false;
  }

  State session_state() const {
    auto snapshot = manager_.lookup(ref_.session_id);
    // A session the manager no longer knows reads as FAILED, so the callers need no case for it.
    return snapshot ? snapshot->state : State::Failed;
  }

  Clock::Duration phase_elapsed() const { return clock_.now() - phase_started_; }

  shell::Application& application_;
  LocalMeetingBotSessionManager& manager_;
  MeetingBotSessionOwner& owner_;
  const MeetingBotSessionRef& ref_;
  MeetingAutomationWorker& worker_;
  ReplyReceiver& replies_;
  const SupervisorWorld& world_;
  Clock& clock_;
  WorkerIdentity identity_;
  const ProviderAdapter& adapter_;

  WorkerExchangeState exchange_;
  Clock::TimePoint session_origin_;
  // Restarted by move_to, and also within a phase on entering the waiting room, after a user's
  // action and on a join retry.
  Clock::TimePoint phase_started_;
  WorkerCommand phase_ = WorkerCommand::load;
  bool identified_ = false;
  // Counts the joins of this run for the retry in check_limit, apart from the manager's own count.
  // A reconnect does not reset it.
  std::uint8_t join_attempts_ = 0;
  AdmissionTracker tracker_;
};

}  // namespace

// Runs the session, then releases what it was given in a fixed order. An id that cannot be parsed
// leaves no way to address the worker, so the session fails and the worker is only stopped,
// without a leave.
bool supervise_meeting_bot_session(shell::Application& application, std::shared_ptr<MeetingBotSessionOwner> owner,
                                   const MeetingBotSessionRef& ref, std::unique_ptr<MeetingAutomationWorker> worker,
                                   ReplyReceiver replies, const SupervisorWorld& world) {
  auto& manager = application.states().state<LocalMeetingBotSessionManager>();
  Clock& clock = worker->clock();
  bool stopped = false;
  if (auto identity = automation::parse_session_id_u128(ref.session_id, ref.generation)) {
    stopped = SupervisorRun(application, *owner, ref, *worker, replies, world, *identity).run();
  } else {
    fail_directly_and_publish(application, manager, ref, MeetingBotFailureCode::JoinVerificationFailed);
    stopped = world.stop_worker(*worker, clock.now() + kWorkerFinalStop);
  }
  // The receiver goes first: a reader blocked on a full channel is then free to end before the worker's release
  // joins it.
  { ReplyReceiver released = std::move(replies); }
  // Comes after the last use of clock, which belongs to the worker.
  worker.reset();
  return stopped;
}

// Takes ref by value because the thread outlives the start that made it. No exception gets past
// the run: it is turned into a failed session, so that the slot is released in that case too.
void run_meeting_session_owner(shell::Application& application, std::shared_ptr<MeetingBotSessionOwner> owner,
                               std::unique_ptr<MeetingAutomationWorker> worker, ReplyReceiver replies,
                               MeetingBotSessionRef ref, const SupervisorWorld& world) {
  auto& states = application.states();
  auto& manager = states.state<LocalMeetingBotSessionManager>();
  auto& automation_state = states.state<automation::LocalMeetingBotAutomationState>();
  bool stopped = false;
  bool escaped = false;
  try {
    stopped = supervise_meeting_bot_session(application, owner, ref, std::move(worker), std::move(replies), world);
  } catch (...) {
    // The worker went with the unwinding, which stopped it; the session still needs its end.
    escaped = true;
  }
  // The ledger is left in place here, as the worker's end was not confirmed by a return value.
  if (escaped) {
    end_session_with_failure(application, manager, ref, AutomationErrorCode::ChannelBroken);
  } else if (stopped) {
    auto snapshot = manager.lookup(ref.session_id);
    // Removed only when the worker's job was empty and the session has reached a finished state.
    // Otherwise the ledger stays for the next recovery, which a start runs before it creates a
    // session.
    if (snapshot && is_finished_state(snapshot->state)) (void)clear_session_ledger_locked(application, ref);
  }
  // Comes last, so that a new start finds the slot free only when this run is done with the
  // ledger.
  release_automation_slot(automation_state, ref);
}

}  // namespace vornai_vizez_desktop::meeting_bot
