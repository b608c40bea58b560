#pragma once

#include <vector>

#include "dispatch/command_dispatch.hpp"
#include "shell/application.hpp"

namespace vornai_vizez_desktop::host {

// `begin_live_panel_resize`, `update_live_panel_resize`, `end_live_panel_resize` and `nudge_live_panel_position`:
// synchronous commands that act on the calling window itself, which must be one of the three secondary windows.
// They use the registry's `LivePanelState`; `app` must outlive the routes.
std::vector<CommandRoute> live_panel_command_routes(shell::Application& app);

}  // namespace vornai_vizez_desktop::host
