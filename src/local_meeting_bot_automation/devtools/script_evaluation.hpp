#pragma once

#include <cstddef>
#include <string_view>

#include "local_meeting_bot_automation/devtools/cdp_connection.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// The page scripts run in an isolated world of the bot page's main frame, out of the page's own scripts' reach.
// The browser hands back the same world for this name within one document, globals included: the scripts are
// pure expressions that declare and keep nothing, so no result depends on an earlier evaluation, and a fixed name
// does not leak a world per evaluation.
inline constexpr std::string_view kIsolatedWorldName = "vornai-meeting-automation-v1";

// The acting scripts report at most this many clicks; each point lies within [0, 100000] CSS pixels.
inline constexpr std::size_t kMaxNativeClickTargets = 4;
inline constexpr double kMaxNativeClickCoordinate = 100'000;

// Evaluates the expression in the isolated world, awaiting a promise, and gives its value by value. A throw, a
// rejection or a value that cannot travel by value is `UnsupportedPage`.
CdpResult evaluate_in_isolated_world(CdpConnection& connection, std::string_view expression);

// Runs an acting script with `__vornaiCdpInputMode` declared in its scope, so that it reports the controls to
// press as "targets" instead of clicking them itself, then presses each with trusted mouse input in order. Clicks
// already made stay made when a later target is refused.
CdpResult run_script_with_native_clicks(CdpConnection& connection, std::string_view script);

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
