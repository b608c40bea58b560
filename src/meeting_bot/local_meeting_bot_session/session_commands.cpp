/*
 * Answers the page's requests to read, cancel or extend a meeting bot session. Each request first
 * passes the same window and schema check, then works on the manager's snapshot. A running session
 * belongs to an owner thread, which is reached only through its atomic stop and extend flags, so
 * these calls don't wait for it. A cancelled session without an owner is finished here instead,
 * with its ledger cleared when the profile is free.
 */
#include "meeting_bot/local_meeting_bot_session/session_commands.hpp"

#include "context/app_context.hpp"
#include "local_meeting_bot_automation/profile/bot_profile.hpp"
#include "meeting_bot/local_meeting_bot_session/session_ledger_file.hpp"
#include "meeting_bot/local_meeting_bot_session/session_publication.hpp"
#include "meeting_bot/local_meeting_bot_session/session_recovery.hpp"

namespace vornai_vizez_desktop::meeting_bot {

namespace automation = local_meeting_bot_automation;
using automation::LocalMeetingBotAutomationState;
using automation::MeetingBotSessionOwner;

namespace {

// The window is checked before the version, so a call from another window is refused as not
// allowed whatever version it carries.
Result<void> check_call(std::string_view window_label, const LocalMeetingBotSessionLookupRequest& request) {
  if (window_label != context::kMainWindowLabel) return refuse(kMeetingBotCommandNotAllowed);
  if (request.schema_version != kSessionCommandSchemaVersion) return refuse(kUnsupportedSchemaVersion);
  return {};
}

// The running owner of the named session, whatever its generation.
std::shared_ptr<MeetingBotSessionOwner> owner_of(const LocalMeetingBotAutomationState& automation,
                                                 std::string_view session_id) {
  // The shared pointer keeps the owner alive while the caller sets a flag, even if its thread ends
  // meanwhile.
  auto owner = automation.current_owner();
  if (!owner || owner->session_id != session_id) return nullptr;
  return owner;
}

// A session with no owner to leave it: ended here, or wound down by recovery once the bot's profile is free.
Result<LocalMeetingBotSessionSnapshot> end_without_owner(shell::Application& application,
                                                         LocalMeetingBotSessionManager& manager,
                                                         const LocalMeetingBotSessionSnapshot& cancelled) {
  const MeetingBotSessionRef ref = TRY(manager.session_ref(cancelled.session_id));
  // Asked once and used by both branches: a profile still in use means a browser may be running,
  // so neither recovery nor ledger removal goes ahead.
  const bool profile_free = automation::is_edge_profile_free(automation::ensure_meeting_bot_profile_root());
  if (manager.is_recovering(ref)) {
    if (!profile_free) return cancelled;
    auto may_start = recover_meeting_bot_session(application);
    // A recovery that failed or said no leaves the session as cancelled; only after a yes is the
    // snapshot read again, since recovery may have changed it.
    if (!may_start || !*may_start) return cancelled;
    return manager.lookup(cancelled.session_id);
  }

  std::vector<MeetingBotFailureCode> warnings;
  // With the profile busy the ledger is kept and counts as not removed, which adds the cleanup
  // warning below; the session is still finished.
  auto removed = profile_free ? clear_session_ledger_locked(application, ref) : Result<bool>(false);
  if (!removed || !*removed) warnings.push_back(kCleanupWarning);
  auto finished = manager.finish_cleanup(ref, std::move(warnings));
  if (!finished) {
    // The owner thread may have finished the session between the cancel and here (it saw LEAVING, left the
    // meeting and released the slot): that is a clean end, not a refused one.
    auto now = manager.lookup(cancelled.session_id);
    // Only a finished state excuses the refusal; otherwise the original error is passed on.
    if (now && is_finished_state(now->state)) return now;
    return std::unexpected(finished.error());
  }
  publish_session_change(application, manager, *finished);
  return finished;
}

}  // namespace

Result<LocalMeetingBotSessionSnapshot> get_local_meeting_bot_session(std::string_view window_label,
                                                                     const LocalMeetingBotSessionManager& manager,
                                                                     const LocalMeetingBotSessionLookupRequest& request) {
  TRY(check_call(window_label, request));
  return manager.lookup(request.session_id);
}

Result<LocalMeetingBotSessionSnapshot> cancel_local_meeting_bot_session(
    std::string_view window_label, shell::Application& application, LocalMeetingBotSessionManager& manager,
    LocalMeetingBotAutomationState& automation, const LocalMeetingBotSessionLookupRequest& request) {
  TRY(check_call(window_label, request));
  auto cancelled = TRY(manager.cancel(request.session_id));
  // The page sees LEAVING before anything reaches the worker; a finished session is still announced once more.
  publish_session_change(application, manager, cancelled);
  // Nothing is left to stop or clean up, so neither the owner nor the ledger is touched.
  if (is_finished_state(cancelled.state)) return cancelled;
  if (auto owner = owner_of(automation, request.session_id)) {
    // Only a request: the snapshot returned is the one from the cancel, and the owner finishes the
    // session later on its own thread.
    owner->stop.store(true);
    return cancelled;
  }
  return end_without_owner(application, manager, cancelled);
}

Result<LocalMeetingBotSessionSnapshot> extend_local_meeting_bot_waiting_room(
    std::string_view window_label, const LocalMeetingBotSessionManager& manager,
    LocalMeetingBotAutomationState& automation, const LocalMeetingBotSessionLookupRequest& request) {
  TRY(check_call(window_label, request));
  auto snapshot = TRY(manager.lookup(request.session_id));
  if (snapshot.state != LocalMeetingBotSessionState::WaitingRoom) return refuse(kWaitingRoomNotActive);
  auto owner = owner_of(automation, request.session_id);
  if (!owner) return refuse(kWaitingRoomExtensionUnavailable);
  // A flag, not a counter: asking again before the owner has read it adds nothing.
  owner->extend.store(true);
  return snapshot;
}

}  // namespace vornai_vizez_desktop::meeting_bot
