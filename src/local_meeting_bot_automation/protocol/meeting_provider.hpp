#pragma once

#include <cstdint>

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// The meeting's provider; the worker frames carry the value + 1.
enum class MeetingProvider : std::uint8_t { GoogleMeet = 0, Zoom = 1, Teams = 2 };

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
