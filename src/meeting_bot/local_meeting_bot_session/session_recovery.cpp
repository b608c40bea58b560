#include "meeting_bot/local_meeting_bot_session/session_recovery.hpp"

#include <mutex>

#include "local_meeting_bot_automation/client/automation_state.hpp"
#include "local_meeting_bot_automation/profile/bot_profile.hpp"
#include "meeting_bot/local_meeting_bot_session/session_ledger_file.hpp"
#include "meeting_bot/local_meeting_bot_session/session_publication.hpp"

namespace vornai_vizez_desktop::meeting_bot {

using local_meeting_bot_automation::LocalMeetingBotAutomationState;
using local_meeting_bot_automation::ProfileLockState;
using local_meeting_bot_automation::probe_edge_profile_lock;

namespace {

bool slot_holds(const LocalMeetingBotAutomationState& automation, const MeetingBotSessionRef& ref) {
  auto owner = automation.current_owner();
  return owner && owner->session_id == ref.session_id && owner->generation == ref.generation &&
         owner->provider == meeting_provider_of(ref.service);
}

}  // namespace

Result<bool> recover_meeting_bot_session(shell::Application& application) {
  auto& states = application.states();
  auto& manager = states.state<LocalMeetingBotSessionManager>();
  auto& automation = states.state<LocalMeetingBotAutomationState>();
  std::unique_lock lock(states.state<LocalMeetingBotLedgerState>().lock());

  const auto root = TRY(local_meeting_bot_automation::ensure_meeting_bot_profile_root());
  auto ledger = TRY(read_session_ledger(root));
  if (!ledger) return true;
  const MeetingBotSessionRef ref{ledger->session_id, ledger->generation, ledger->service};

  LocalMeetingBotSessionSnapshot current;
  if (auto found = manager.lookup(ref.session_id)) {
    auto known = manager.session_ref(ref.session_id);
    if (!known || *known != ref) return fail("profile_locked");
    current = std::move(*found);
  } else {
    current = TRY(manager.restore_from_ledger(*ledger));
  }

  if (manager.is_recovering(ref)) {
    if (probe_edge_profile_lock(root) != ProfileLockState::Free) {
      lock.unlock();
      emit_session_changed(application, current);
      return false;
    }
    // A recovery whose removal failed has already finished the session: finishing it again would be refused on
    // every later start, which then could never begin.
    if (!is_finished_state(current.state)) {
      TRY(manager.cancel(ref.session_id));
      TRY(manager.finish_cleanup(ref, {}));
    }
    TRY(clear_session_ledger(root, ref));
    auto finished = TRY(manager.finish_recovery(ref));
    lock.unlock();
    emit_session_changed(application, finished);
    return true;
  }

  // The ledger belongs to a session of this run: it may go once that session has ended and nothing holds the
  // profile any more.
  if (!is_finished_state(current.state)) return false;
  if (slot_holds(automation, ref)) return false;
  if (probe_edge_profile_lock(root) != ProfileLockState::Free) return false;
  TRY(clear_session_ledger(root, ref));
  return true;
}

}  // namespace vornai_vizez_desktop::meeting_bot
