#pragma once

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "dispatch/command_dispatch.hpp"
#include "meeting_bot/meeting_bot_handoff/meeting_bot_handoff.hpp"
#include "meeting_bot/meeting_bot_service.hpp"

namespace vornai_vizez_desktop::meeting_bot {

nlohmann::ordered_json handoff_ticket_json(const MeetingBotHandoffTicket& ticket);
nlohmann::ordered_json handoff_status_json(const MeetingBotHandoffStatus& status);
nlohmann::ordered_json handoff_draft_json(const std::optional<MeetingBotHandoffDraft>& draft);

// `start_meeting_bot_handoff`, `stop_meeting_bot_handoff`, `get_meeting_bot_handoff` and
// `take_meeting_bot_handoff`: synchronous, for "main" only, with no JSON argument. They use the registered
// `MeetingBotHandoff` and, to start, the registered `context::ServiceSettings`.
std::vector<host::CommandRoute> meeting_bot_handoff_command_routes();

}  // namespace vornai_vizez_desktop::meeting_bot
