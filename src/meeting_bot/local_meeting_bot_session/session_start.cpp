/*
 * Brings a bot session from a window's request to a running owner thread. Checks and recovery come
 * first; then the session is created, its ledger written, the automation slot claimed, the worker
 * spawned and sent its START, and at last the worker and its reply receiver pass to the owner
 * thread. The session's ref ties these steps together and is what the failure paths use to end the
 * session; the start lock is held throughout. The order matters, since each failure path is fitted
 * to what the steps before it have set up.
 */
#include "meeting_bot/local_meeting_bot_session/session_start.hpp"

#include <mutex>

#include "local_meeting_bot_automation/protocol/worker_frames.hpp"
#include "meeting_bot/local_meeting_bot_session/session_ledger_file.hpp"
#include "meeting_bot/local_meeting_bot_session/session_publication.hpp"
#include "meeting_bot/local_meeting_bot_session/session_recovery.hpp"

namespace vornai_vizez_desktop::meeting_bot {

namespace automation = local_meeting_bot_automation;
using automation::LocalMeetingBotAutomationState;
using automation::MeetingAutomationWorker;
using automation::MeetingBotSessionOwner;

namespace {

// What the owner thread takes over; shared only so that the task's body can be copied.
struct OwnerHandoff {
  std::shared_ptr<MeetingBotSessionOwner> owner;
  std::unique_ptr<MeetingAutomationWorker> worker;
  // Moved out by the thread's body, so that body can do its work only once.
  std::optional<automation::ReplyReceiver> replies;
};

}  // namespace

Result<LocalMeetingBotSessionStartView> start_local_meeting_bot_session(
    std::string_view window_label, shell::Application& application, LocalMeetingBotSessionManager& manager,
    LocalMeetingBotAutomationState& automation_state, const StartLocalMeetingBotSessionRequest& request,
    const SessionStartContext& context, const SessionStartWorld& world) {
  if (window_label != "main") return refuse(kMeetingBotCommandNotAllowed);
  // Held until return, so that two starts cannot both find the slot free.
  std::lock_guard start(automation_state.start_lock());
  if (automation_state.shutting_down()) return refuse(automation::kProfileLocked);
  auto recovered = recover_meeting_bot_session(application);
  if (!recovered || !*recovered) return refuse(automation::kProfileLocked);
  // Looked at before the session is created, so that a busy slot refuses without leaving a failed
  // session behind.
  if (automation_state.current_owner()) return refuse(automation::kProfileLocked);

  const LocalMeetingBotSessionStartView view = TRY(manager.start(request, context.settings));
  const MeetingBotSessionRef ref = TRY(manager.session_ref(view.session_id));

  // The ledger names the session before anything of the bot's profile or a worker exists.
  if (auto written = write_session_ledger(application, manager, ref); !written) {
    end_session_with_failure(application, manager, ref, AutomationErrorCode::ProfileUnavailable);
    (void)clear_session_ledger_locked(application, ref);
    return std::unexpected(written.error());
  }

  auto owner = std::make_shared<MeetingBotSessionOwner>();
  // Filled in before the claim, which makes the owner visible to others through the automation
  // state.
  owner->session_id = ref.session_id;
  owner->generation = ref.generation;
  owner->provider = meeting_provider_of(ref.service);
  if (!automation_state.claim(owner)) {
    abort_session_start(application, manager, automation_state, ref, AutomationErrorCode::ProfileUnavailable);
    return refuse(automation::kProfileLocked);
  }
  auto identity = automation::parse_session_id_u128(ref.session_id, ref.generation);
  if (!identity) {
    abort_session_start(application, manager, automation_state, ref, AutomationErrorCode::SessionMismatch);
    return refuse(kStaleGeneration);
  }
  // Prepared only after the claim, so a start that loses the slot does not get this far.
  auto profile = world.prepare_profile();
  if (!profile) {
    abort_session_start(application, manager, automation_state, ref, AutomationErrorCode::ProfileUnavailable);
    return std::unexpected(profile.error());
  }
  auto executable = world.locate_worker();
  if (!executable) {
    abort_session_start(application, manager, automation_state, ref, AutomationErrorCode::ChannelBroken);
    return std::unexpected(executable.error());
  }
  auto spawned = world.spawn(context.clock, *executable, *profile);
  if (!spawned) {
    // The ledger stays: whether anything of the worker still runs is for the next recovery to find out.
    end_session_with_failure(application, manager, ref, spawned.error());
    release_automation_slot(automation_state, ref);
    return refuse(failure_text_for_automation_error(spawned.error()));
  }
  std::unique_ptr<MeetingAutomationWorker> worker = std::move(*spawned);
  // For failures while the worker is still held here; it is gone afterwards, so the caller has to
  // return at once.
  auto abort_with_worker = [&](AutomationErrorCode code) {
    abort_session_with_worker(application, manager, automation_state, ref, *worker, code);
    worker.reset();
  };

  if (auto sent = automation::send_worker_start(worker->input(), worker->profile_path(), context.settings, *identity,
                                                owner->provider, request.meeting_url);
      !sent) {
    abort_with_worker(sent.error());
    return refuse(failure_text_for_automation_error(sent.error()));
  }

  auto channel = automation::make_reply_channel();
  if (auto reading = worker->start_reader(std::move(channel.sender)); !reading) {
    // Both cases end the session as ChannelBroken; only the text given to the caller differs.
    const bool no_output = reading.error().code == "worker_output_taken";
    abort_with_worker(AutomationErrorCode::ChannelBroken);
    return refuse(no_output ? failure_text_for_automation_error(AutomationErrorCode::ChannelBroken)
                            : std::string(automation::kAutomationWorkerUnavailable));
  }

  // From here on worker is null, so abort_with_worker must not be called below this line.
  auto handoff = std::make_shared<OwnerHandoff>(OwnerHandoff{owner, std::move(worker), std::move(channel.receiver)});
  // The thread outlives this call, so ref and the supervisor functions are copied into the body,
  // while application is held by reference and must outlive the thread.
  auto started = context.runtime.spawn(
      std::string(kSessionOwnerThreadName), platform::TaskExit::abandon,
      [&application, handoff, ref, supervisor = world.supervisor] {
        run_meeting_session_owner(application, std::move(handoff->owner), std::move(handoff->worker),
                                  std::move(*handoff->replies), ref, supervisor);
      });
  if (!started) {
    // Dropping the handoff releases the worker, which stops it; the ledger stays for the next recovery.
    handoff.reset();
    end_session_with_failure(application, manager, ref, AutomationErrorCode::ChannelBroken);
    release_automation_slot(automation_state, ref);
    return refuse(automation::kAutomationWorkerUnavailable);
  }

  // The owner thread may already have moved the session on, so this publishes its present state,
  // while the caller gets the view taken at creation.
  if (auto snapshot = manager.lookup(ref.session_id)) publish_session_change(application, manager, *snapshot);
  return view;
}

}  // namespace vornai_vizez_desktop::meeting_bot
