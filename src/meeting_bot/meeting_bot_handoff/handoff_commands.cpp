#include "meeting_bot/meeting_bot_handoff/handoff_commands.hpp"

#include "context/app_context.hpp"
#include "platform/secret.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

using host::CommandInvocation;

Result<MeetingBotHandoff*> handoff_for_main(CommandInvocation& call) {
  if (call.window_label() != context::kMainWindowLabel) return fail(std::string(kMeetingBotCommandNotAllowed));
  return &call.state<MeetingBotHandoff>();
}

Result<nlohmann::json> start_handoff(CommandInvocation& call) {
  auto* handoff = TRY(handoff_for_main(call));
  auto ticket = TRY(handoff->start(call.state<context::ServiceSettings>()));
  auto reply = handoff_ticket_json(ticket);
  platform::secure_clear(ticket.code);
  return reply;
}

Result<nlohmann::json> stop_handoff(CommandInvocation& call) {
  TRY(handoff_for_main(call))->stop();
  return nullptr;
}

Result<nlohmann::json> get_handoff(CommandInvocation& call) {
  return handoff_status_json(TRY(handoff_for_main(call))->status());
}

Result<nlohmann::json> take_handoff(CommandInvocation& call) {
  auto draft = TRY(handoff_for_main(call))->take();
  auto reply = handoff_draft_json(draft);
  if (draft) platform::secure_clear(draft->meeting_url);
  return reply;
}

}  // namespace

nlohmann::json handoff_ticket_json(const MeetingBotHandoffTicket& ticket) {
  return {{"code", ticket.code}, {"expiresAtMs", ticket.expires_at_ms}};
}

nlohmann::json handoff_status_json(const MeetingBotHandoffStatus& status) {
  return {{"schemaVersion", 1},
          {"enabled", status.enabled},
          {"expiresAtMs", status.expires_at_ms ? nlohmann::json(*status.expires_at_ms) : nlohmann::json(nullptr)},
          {"pending", status.pending},
          {"accepted", status.accepted}};
}

nlohmann::json handoff_draft_json(const std::optional<MeetingBotHandoffDraft>& draft) {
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
