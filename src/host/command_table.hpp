#pragma once

#include <vector>

#include "host/dispatch/command_dispatch.hpp"
#include "host/live_panels/panel_window.hpp"
#include "host/outside_pages/outside_pages.hpp"
#include "shell/application.hpp"

namespace vornai_vizez_desktop::host {

// Every command the program routes, in one table: the dispatcher matches names against it byte for byte.
// `panels` and `launcher` must outlive the routes.
std::vector<CommandRoute> command_routes(shell::Application& app, const PanelApplication& panels,
                                         DesktopLauncher& launcher);

}  // namespace vornai_vizez_desktop::host
