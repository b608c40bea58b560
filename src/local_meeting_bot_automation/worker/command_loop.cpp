/*
 * Answers requests about one browser session in the order they arrive, until the input ends, a
 * leave has been carried out, or a read or write fails. Prepare and join probe the page, let the
 * provider's adapter judge it, run a page script only when the verdict calls for one, and probe
 * again. Leave presses the leave control, waits for confirmation, then closes the browser by
 * request or, failing that, through its job. Replies of every kind draw their numbers from the one
 * counter in the session.
 */
#include "local_meeting_bot_automation/worker/command_loop.hpp"

#include <cstdint>
#include <limits>
#include <utility>
#include <variant>

#include "local_meeting_bot_automation/devtools/script_evaluation.hpp"
#include "local_meeting_bot_automation/providers/provider_adapter.hpp"
#include "local_meeting_bot_automation/worker/page_probe.hpp"
#include "platform/error.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

using platform::WipedJson;

using Answer = std::expected<PageObservation, AutomationErrorCode>;

// The join script's number for the control it pressed; 0 for nothing pressed or an answer of another shape.
constexpr std::uint64_t kAskToJoinAction = 3;
constexpr std::uint64_t kJoinNowAction = 4;


// Counts up before use, so a counter at 0 gives 1 first. At the largest value it stays there
// instead of wrapping to 0, and later replies repeat that number.
std::uint64_t next_sequence(EdgeAutomationSession& session) {
  if (session.reply_sequence != std::numeric_limits<std::uint64_t>::max()) ++session.reply_sequence;
  return session.reply_sequence;
}

Answer probe(EdgeAutomationSession& session, const CommandLoopWorld& world) {
  return probe_page(session, world.settings, world.scripts.probe);
}

std::expected<WipedJson, AutomationErrorCode> run_script(EdgeAutomationSession& session, std::string_view script) {
  if (!session.connection) return std::unexpected(AutomationErrorCode::ChannelBroken);
  return run_script_with_native_clicks(*session.connection, script);
}

// Only a `KeepWaiting` verdict runs the prejoin script. `Failure` becomes the error, and any other
// verdict returns the first observation, which already answers the command.
Answer prepare(EdgeAutomationSession& session, const CommandLoopWorld& world) {
  auto first = TRY(probe(session, world));
  auto verdict = provider_adapter(session.provider).classify_prepare(first);
  if (verdict.action == ClassifierAction::Failure) return std::unexpected(verdict.reason);
  if (verdict.action != ClassifierAction::KeepWaiting) return first;
  // The script's answer is dropped: only its failure ends the command, and the second probe shows
  // what the page became.
  TRY(run_script(session, world.scripts.prejoin));
  world.clock.sleep_for(kPrejoinSettle);
  return probe(session, world);
}

// Presses a join control unless the first probe settles the matter: a failure becomes the error,
// and the four other listed verdicts return that observation so that the script does not act on a
// page already past this step or needing something else.
Answer join(EdgeAutomationSession& session, const CommandLoopWorld& world) {
  auto first = TRY(probe(session, world));
  auto verdict = provider_adapter(session.provider).classify_join(first);
  switch (verdict.action) {
    case ClassifierAction::Failure:
      return std::unexpected(verdict.reason);
    case ClassifierAction::InWaitingRoom:
    case ClassifierAction::Admitted:
    case ClassifierAction::NotInMeeting:
    case ClassifierAction::UserActionRequired:
    case ClassifierAction::Terminal:
      return first;
    default:
      break;
  }
  auto result = TRY(run_script(session, world.scripts.join));
  const auto* action = platform::object_member(result, "action");
  // A missing or non-unsigned `action` becomes 0, which matches neither constant, so both join
  // bits then stay cleared.
  const std::uint64_t pressed = action && action->is_number_unsigned() ? action->get<std::uint64_t>() : 0;
  world.clock.sleep_for(kJoinSettle);
  auto second = TRY(probe(session, world));
  // What the script pressed is the proof of the request; the page may show another control by now.
  second.bits &= ~(page_bit_mask(PageBit::join_control) | page_bit_mask(PageBit::ask_to_join_control));
  // For an action of 4 the reply carries `join_control` and not `ask_to_join_control`, whatever
  // the second probe saw; for 3 it is the reverse.
  if (pressed == kJoinNowAction) second.bits |= page_bit_mask(PageBit::join_control);
  if (pressed == kAskToJoinAction) second.bits |= page_bit_mask(PageBit::ask_to_join_control);
  return second;
}

// `leave` does not reach the default branch, because the serving loop handles it before calling
// this.
Answer answer_command(EdgeAutomationSession& session, WorkerCommand command, const CommandLoopWorld& world) {
  switch (command) {
    case WorkerCommand::prepare:
      return prepare(session, world);
    case WorkerCommand::join:
      return join(session, world);
    default:
      return probe(session, world);
  }
}

// A command's error is sent as a failure frame, so the result here tells only whether the write
// worked. The number is taken before the branch, which keeps both kinds of reply in one sequence.
std::expected<void, AutomationErrorCode> write_answer(ByteSink& output, EdgeAutomationSession& session,
                                                      const Answer& answer) {
  const auto sequence = next_sequence(session);
  if (!answer) return write_failure(output, session.identity, sequence, answer.error());
  return write_observation(output, session.identity, sequence, session.edge_process_id, *answer);
}

// A failed probe counts as not having left, so the caller goes on looking.
bool has_left(EdgeAutomationSession& session, const CommandLoopWorld& world) {
  auto observation = probe(session, world);
  return observation &&
         provider_adapter(session.provider).classify_leave(*observation).action == ClassifierAction::NotInMeeting;
}

// After the leave control was pressed: the browser's end or a page that is no longer in the meeting confirms it.
bool confirm_left(EdgeAutomationSession& session, const CommandLoopWorld& world) {
  auto& clock = world.clock;
  const auto deadline = clock.now() + kLeaveConfirmWait;
  for (;;) {
    // The deadline is tested before a look, not during it, so a probe begun just before 3000 ms
    // may still confirm the leave after it.
    if (clock.now() >= deadline) return false;
    auto exited = session.edge_child.has_exited();
    // An error from `has_exited` is not taken as an exit; the page is asked instead.
    if (exited && *exited) return true;
    if (has_left(session, world)) return true;
    clock.sleep_for(kLeaveConfirmPoll);
  }
}

// True if the page is already out of the meeting, or if the control was pressed and `confirm_left`
// then saw the effect. A failed probe or script gives false, which does not stop the caller from
// closing the browser.
bool leave_meeting(EdgeAutomationSession& session, const CommandLoopWorld& world) {
  auto observation = probe(session, world);
  if (!observation) return false;
  auto verdict = provider_adapter(session.provider).classify_leave(*observation);
  if (verdict.action == ClassifierAction::NotInMeeting) return true;
  if (verdict.action != ClassifierAction::LeaveControlPresent) return false;
  auto result = run_script(session, world.scripts.leave);
  if (!result) return false;
  const auto* action = platform::object_member(*result, "action");
  // Only a JSON `true` counts as pressed. The type is tested first so that a bool is read only
  // from a value that is one.
  if (!action || !action->is_boolean() || !action->get<bool>()) return false;
  return confirm_left(session, world);
}

// A count that cannot be read is treated as not empty, so an end that was not confirmed is not
// reported.
bool job_empty(EdgeAutomationSession& session) {
  auto count = session.edge_job.active_process_count();
  return count && *count == 0;
}

// The browser's own end after Browser.close: its process first, then every member of its job.
bool browser_ended_by_itself(EdgeAutomationSession& session, platform::Clock& clock) {
  // One deadline covers both steps: if the process exits after 7900 ms, its job has about 100 ms
  // left to empty. `poll_until` looks once even when no time remains.
  const auto deadline = clock.now() + kBrowserCloseWait;
  for (;;) {
    auto exited = session.edge_child.has_exited();
    // Without a readable exit state there is nothing to wait for; false sends the caller on to
    // terminate the job.
    if (!exited) return false;
    if (*exited) return poll_until(clock, deadline, kJobEmptyPoll, [&] { return job_empty(session); });
    if (clock.now() >= deadline) return false;
    clock.sleep_until(std::min<platform::Clock::TimePoint>(deadline, clock.now() + kBrowserExitPoll));
  }
}

// The waits run even when `terminate` failed, but the result is then false. The child's exit and
// the emptying of the job share the same 2000 ms.
bool browser_ended_with_its_job(EdgeAutomationSession& session, platform::Clock& clock) {
  const bool terminated = session.edge_job.terminate().has_value();
  const auto deadline = clock.now() + kTerminateWait;
  (void)session.edge_child.wait_for_exit(clock, deadline);
  return terminated && poll_until(clock, deadline, kJobEmptyPoll, [&] { return job_empty(session); });
}

}  // namespace

LeaveOutcome leave_meeting_and_close_browser(EdgeAutomationSession& session, const CommandLoopWorld& world) {
  LeaveOutcome outcome;
  outcome.left = leave_meeting(session, world);
  // The close is requested whether or not the leave succeeded. A session with no connection counts
  // as unanswered.
  const bool close_answered = session.connection && close_browser(*session.connection).has_value();
  // The job is terminated only when the browser did not end by itself, since `||` skips the second
  // call after a success.
  outcome.browser_closed =
      browser_ended_by_itself(session, world.clock) || browser_ended_with_its_job(session, world.clock);
  outcome.leave_failed = !outcome.left;
  // A browser that answered the close but had to be terminated is no cleanup failure; one that
  // ended without answering is.
  outcome.browser_cleanup_failed = !outcome.browser_closed || !close_answered;
  return outcome;
}

std::expected<void, AutomationErrorCode> serve_worker_commands(EdgeAutomationSession& session, ByteSource& input,
                                                               ByteSink& output, const CommandLoopWorld& world) {
  for (;;) {
    auto request = TRY(read_worker_request(input));
    if (std::holds_alternative<EndOfInput>(request)) return {};
    // A start request is refused here because the session already exists; the loop then reads the
    // next one.
    if (std::holds_alternative<StartRequest>(request)) {
      TRY(write_failure(output, session.identity, next_sequence(session), AutomationErrorCode::ChannelBroken));
      continue;
    }
    const auto& command = std::get<CommandRequest>(request);
    // Compared before the command is looked at, so a frame for another session cannot act on this
    // browser, not even to leave. The reply carries this session's identity.
    if (command.identity != session.identity) {
      TRY(write_failure(output, session.identity, next_sequence(session), AutomationErrorCode::SessionMismatch));
      continue;
    }
    // Leave ends the loop whatever its outcome, because the browser has by then been closed or
    // terminated as far as possible.
    if (command.command == WorkerCommand::leave) {
      auto outcome = leave_meeting_and_close_browser(session, world);
      return write_leave_result(output, session.identity, next_sequence(session), outcome);
    }
    // `TRY` covers only the write: a failed prepare, join or probe has already become a reply, and
    // the loop continues.
    TRY(write_answer(output, session, answer_command(session, command.command, world)));
  }
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
