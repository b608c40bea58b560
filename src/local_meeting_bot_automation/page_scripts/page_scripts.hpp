#pragma once

#include <string_view>

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// The four page scripts as built from the TypeScript beside this header: each one JavaScript expression that
// declares and keeps nothing outside itself. The provider hosts in them are placeholders ("__VORNAI_HOST_..._"),
// which `fill_page_scripts` replaces with the settings' hosts before any runs.
extern const std::string_view kPageProbeTemplate;
extern const std::string_view kPrejoinScriptTemplate;
extern const std::string_view kJoinScriptTemplate;
extern const std::string_view kLeaveScriptTemplate;

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
