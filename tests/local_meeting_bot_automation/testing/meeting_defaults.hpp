#pragma once

#include "context/service_settings.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation::testing {

// The meeting and the settings most worker tests start from. Kept here once, since the test files of one executable
// are compiled together and would otherwise define them twice.
inline constexpr const char* kMeeting = "https://meet.google.com/abc-defg-hij";
inline const context::ServiceSettings kSettings{};

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation::testing
