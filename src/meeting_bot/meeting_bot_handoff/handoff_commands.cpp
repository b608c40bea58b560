/*
 * Answers the handoff commands for the main window. Each handler passes one gate that checks the
 * window label and yields the registered handoff object, then calls one method on it. Results that
 * carry data are converted to JSON by the public helpers, and local copies of the code and the
 * meeting URL are wiped afterwards.
 */
#include "meeting_bot/meeting_bot_handoff/handoff_commands.hpp"

#include "context/app_context.hpp"
#include "platform/secret.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

using host::CommandInvocation;

// The label is checked before the state is looked up, so a refused window never reaches the
// handoff. The pointer refers to registered state and the caller does not own it.
Result<MeetingBotHandoff*> handoff_for_main(CommandInvocation& call) {
  if (call.window_label() != context::kMainWindowLabel) return fail(std::string(kMeetingBotCommandNotAllowed));
  return &call.state<MeetingBotHandoff>();
}

Result<nlohmann::ordered_json> start_handoff(CommandInvocation& call) {
  auto* handoff = TRY(handoff_for_main(call));
  auto ticket = TRY(handoff->start(call.state<context::ServiceSettings>()));
  auto reply = handoff_ticket_json(ticket);
  // Must follow the conversion: the reply holds its own copy of the code by now.
  platform::secure_clear(ticket.code);
  return reply;
}

Result<nlohmann::ordered_json> stop_handoff(CommandInvocation& call) {
  TRY(handoff_for_main(call))->stop();
  // Success without data is answered as JSON null.
  return nullptr;
}

Result<nlohmann::ordered_json> get_handoff(CommandInvocation& call) {
  return handoff_status_json(TRY(handoff_for_main(call))->status());
}

Result<nlohmann::ordered_json> take_handoff(CommandInvocation& call) {
  auto draft = TRY(handoff_for_main(call))->take();
  auto reply = handoff_draft_json(draft);
  // With no draft waiting, the reply is null and there is no URL to wipe.
  if (draft) platform::secure_clear(draft->meeting_url);
  return reply;
}

}  // namespace

nlohmann::ordered_json handoff_ticket_json(const MeetingBotHandoffTicket& ticket) {
  // A braced list made up of string-first pairs becomes a JSON object, not an array.
  return {{"code", ticket.code}, {"expiresAtMs", ticket.expires_at_ms}};
}

nlohmann::ordered_json handoff_status_json(const MeetingBotHandoffStatus& status) {
  using Json = nlohmann::ordered_json;
  return {{"schemaVersion", 1},
          {"enabled", status.enabled},
          {"expiresAtMs", status.expires_at_ms ? Json(*status.expires_at_ms) : Json(nullptr)},
          {"pending", status.pending},
          {"accepted", status.accepted}};
}

nlohmann::ordered_json handoff_draft_json(const std::optional<MeetingBotHandoffDraft>& draft) {
  if (!draft) return nullptr;
  return {{"schemaVersion", 1},
          {"service", std::string(meeting_bot_service_name(draft->service))},
          {"meetingUrl", draft->meeting_url}};
}

std::vector<host::CommandRoute> meeting_bot_handoff_command_routes() {
  using host::CommandRuns;
  return {
      {"start_meeting_bot_handoff", CommandRuns::Sync, start_handoff},
      {"stop_meeting_bot_handoff", CommandRuns::Sync, stop_handoff},
      {"get_meeting_bot_handoff", CommandRuns::Sync, get_handoff},
      {"take_meeting_bot_handoff", CommandRuns::Sync, take_handoff},
  };
}

}  // namespace vornai_vizez_desktop::meeting_bot
