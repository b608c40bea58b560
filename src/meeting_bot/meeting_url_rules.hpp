#pragma once

#include <optional>
#include <string_view>

#include "context/service_settings.hpp"
#include "meeting_bot/meeting_bot_service.hpp"
#include "platform/error.hpp"

namespace vornai_vizez_desktop::meeting_bot {

// Whether a link is a meeting of a service the way a browser reads it. The worker checks the same link again with
// its own stricter, textual rule, so a link accepted here may still be refused at the worker's start.

inline constexpr std::string_view kInvalidMeetingUrl = "invalid_meeting_url";

// Nothing, or "invalid_meeting_url" whatever the reason.
Result<void> is_meeting_url_for_service(const context::ServiceSettings& settings, MeetingBotService service,
                                        std::string_view url);

// `host` as the URL reader serialises it; an absent host is refused.
bool is_meeting_host_for_service(const context::ServiceSettings& settings, MeetingBotService service,
                                 std::optional<std::string_view> host);

bool is_meeting_path_for_service(MeetingBotService service, std::string_view path);

}  // namespace vornai_vizez_desktop::meeting_bot
