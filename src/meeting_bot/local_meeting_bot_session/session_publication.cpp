/*
 * Turns the outcome of manager calls into what the outside sees: a ledger written while the
 * session is active, then an event for the windows. The manager answers each call with a snapshot
 * or a refusal, and refusals are not published. Worker errors are mapped to session failure codes
 * first. The abort paths chain these steps in a fixed order: end the session, clear its ledger,
 * release the automation slot.
 */
#include "meeting_bot/local_meeting_bot_session/session_publication.hpp"

#include "meeting_bot/local_meeting_bot_session/session_ledger_file.hpp"

namespace vornai_vizez_desktop::meeting_bot {

using local_meeting_bot_automation::LocalMeetingBotAutomationState;
using local_meeting_bot_automation::MeetingAutomationWorker;

namespace {

bool is_active_state(LocalMeetingBotSessionState state) { return !is_finished_state(state); }

}  // namespace

MeetingBotFailureCode failure_code_for_automation_error(AutomationErrorCode code) {
  // The error's number is the table index, so both must keep the same order. With 26 entries, 25
  // is the last valid index; 26 gives `BrowserMissing`, the same answer as `ChannelBroken` at
  // index 22.
  const auto index = static_cast<std::size_t>(code);
  if (index >= kAutomationFailureCodes.size()) return MeetingBotFailureCode::BrowserMissing;
  return kAutomationFailureCodes[index];
}

std::optional<std::string_view> failure_code_text(MeetingBotFailureCode code) {
  // This relies on the declaration order of the codes: whatever is declared after
  // `BrowserCleanupFailed` has no text.
  if (code > MeetingBotFailureCode::BrowserCleanupFailed) return std::nullopt;
  return wire(code);
}

std::string failure_text_for_automation_error(AutomationErrorCode code) {
  // The table never yields the one code without a text.
  return std::string(failure_code_text(failure_code_for_automation_error(code)).value_or("browser_missing"));
}

void emit_session_changed(shell::Application& application, const LocalMeetingBotSessionSnapshot& snapshot) {
  (void)application.emit_all(kSessionChangedEvent, write_session_snapshot(snapshot));
}

void publish_session_change(shell::Application& application, const LocalMeetingBotSessionManager& manager,
                            const LocalMeetingBotSessionSnapshot& snapshot) {
  // The ledger is written before the event goes out. A finished session writes none, so its last
  // publication does not bring back a ledger that is about to be cleared.
  if (is_active_state(snapshot.state)) {
    // The ledger follows the manager's session as it is now, which may be newer than the snapshot.
    if (auto ref = manager.session_ref(snapshot.session_id)) (void)write_session_ledger(application, manager, *ref);
  }
  emit_session_changed(application, snapshot);
}

bool publish_if_changed(shell::Application& application, const LocalMeetingBotSessionManager& manager,
                        const Result<LocalMeetingBotSessionSnapshot>& changed) {
  if (!changed) return false;
  publish_session_change(application, manager, *changed);
  return true;
}

std::expected<LocalMeetingBotSessionSnapshot, AutomationErrorCode> transition_and_publish(
    shell::Application& application, LocalMeetingBotSessionManager& manager, const MeetingBotSessionRef& ref,
    std::optional<SessionTransition> change) {
  // Each refusal becomes the same code, so the manager's own error text is dropped here. An empty
  // `change` still rewrites an active session's ledger and emits, because the manager answers it
  // with a snapshot.
  auto changed = manager.transition(ref, std::move(change));
  if (!changed) return std::unexpected(AutomationErrorCode::SessionMismatch);
  publish_session_change(application, manager, *changed);
  return std::move(*changed);
}

void fail_directly_and_publish(shell::Application& application, LocalMeetingBotSessionManager& manager,
                               const MeetingBotSessionRef& ref, MeetingBotFailureCode code) {
  publish_if_changed(application, manager, manager.fail(ref, code));
}

void fail_and_publish(shell::Application& application, LocalMeetingBotSessionManager& manager,
                      const MeetingBotSessionRef& ref, AutomationErrorCode code) {
  fail_directly_and_publish(application, manager, ref, failure_code_for_automation_error(code));
}

void end_session_with_failure(shell::Application& application, LocalMeetingBotSessionManager& manager,
                              const MeetingBotSessionRef& ref, AutomationErrorCode code) {
  // Each step is tried even if the one before was refused, so a session that had already failed
  // still gets its cancel and cleanup. Up to three events go out, in this order.
  fail_and_publish(application, manager, ref, code);
  publish_if_changed(application, manager, manager.cancel(ref.session_id));
  publish_if_changed(application, manager, manager.finish_cleanup(ref, {kCleanupWarning}));
}

void release_automation_slot(LocalMeetingBotAutomationState& automation, const MeetingBotSessionRef& ref) {
  automation.release(ref.session_id, ref.generation, meeting_provider_of(ref.service));
}

void abort_session_start(shell::Application& application, LocalMeetingBotSessionManager& manager,
                         LocalMeetingBotAutomationState& automation, const MeetingBotSessionRef& ref,
                         AutomationErrorCode code) {
  // Ending comes before clearing because publishing an active session writes the ledger; cleared
  // first, the file could be written again by these very steps.
  end_session_with_failure(application, manager, ref, code);
  (void)clear_session_ledger_locked(application, ref);
  release_automation_slot(automation, ref);
}

void abort_session_with_worker(shell::Application& application, LocalMeetingBotSessionManager& manager,
                               LocalMeetingBotAutomationState& automation, const MeetingBotSessionRef& ref,
                               MeetingAutomationWorker& worker, AutomationErrorCode code) {
  end_session_with_failure(application, manager, ref, code);
  // A worker that may still run may still hold the profile: its ledger stays for the next recovery.
  if (stop_meeting_automation_worker(worker, worker.clock().now() + kWorkerFinalStop))
    (void)clear_session_ledger_locked(application, ref);
  // The slot is freed even when the worker did not stop in time. The ledger that stayed then makes
  // recovery answer false until the profile lock is free.
  release_automation_slot(automation, ref);
}

}  // namespace vornai_vizez_desktop::meeting_bot
