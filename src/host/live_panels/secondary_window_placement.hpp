#pragma once

#include <string_view>

#include "host/live_panels/live_panel_state.hpp"
#include "platform/error.hpp"
#include "shell/application.hpp"

namespace vornai_vizez_desktop::host {

// Puts a secondary window where the layout says, on the monitor that holds the saved bounds' centre (the primary
// one when that monitor is gone), or keeps it where it is without saved bounds; either way clamped into a work
// area. Never changes the layout. Fails with "live_panel_unavailable" or "live_panel_resize_unavailable".
Result<void> place_secondary_window(shell::Application& app, const LivePanelState& state, shell::Window& window,
                                    std::string_view label);

}  // namespace vornai_vizez_desktop::host
