#pragma once

#include <string_view>

#include "local_meeting_bot_automation/client/automation_state.hpp"
#include "meeting_bot/local_meeting_bot_session/session_manager.hpp"
#include "platform/error.hpp"
#include "shell/application.hpp"

namespace vornai_vizez_desktop::meeting_bot {

inline constexpr std::uint8_t kSessionCommandSchemaVersion = 2;
inline constexpr std::string_view kUnsupportedSchemaVersion = "unsupported_schema_version";
inline constexpr std::string_view kWaitingRoomNotActive = "waiting_room_not_active";
inline constexpr std::string_view kWaitingRoomExtensionUnavailable = "waiting_room_extension_unavailable";

// The session as the manager holds it now; publishes nothing.
Result<LocalMeetingBotSessionSnapshot> get_local_meeting_bot_session(std::string_view window_label,
                                                                     const LocalMeetingBotSessionManager& manager,
                                                                     const LocalMeetingBotSessionLookupRequest& request);

// Cancel and leave, one body: the session becomes LEAVING (a scheduled one CANCELLED) and is published before the
// running owner is told through its stop flag. A session without an owner is ended here, or through recovery when
// it was restored from the ledger. Runs on the loop thread, beside the owner threads.
Result<LocalMeetingBotSessionSnapshot> cancel_local_meeting_bot_session(
    std::string_view window_label, shell::Application& application, LocalMeetingBotSessionManager& manager,
    local_meeting_bot_automation::LocalMeetingBotAutomationState& automation,
    const LocalMeetingBotSessionLookupRequest& request);

// Lets the running owner wait twice as long in the waiting room; publishes nothing.
Result<LocalMeetingBotSessionSnapshot> extend_local_meeting_bot_waiting_room(
    std::string_view window_label, const LocalMeetingBotSessionManager& manager,
    local_meeting_bot_automation::LocalMeetingBotAutomationState& automation,
    const LocalMeetingBotSessionLookupRequest& request);

}  // namespace vornai_vizez_desktop::meeting_bot
