#pragma once

#include <string_view>

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// The one argument that starts the program as a meeting automation worker; the main side passes it at spawn.
inline constexpr std::string_view kWorkerArgument = "--vornai-meeting-automation-worker-v1";

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
