#pragma once

#include <vector>

#include "host/live_panels/panel_window.hpp"
#include "shell/application.hpp"

#include <span>

#include "host/dispatch/command_dispatch.hpp"

namespace vornai_vizez_desktop::host {

// Every command the program routes, in one table: the dispatcher matches names against it byte for byte.
// `panels` must outlive the routes.
std::vector<CommandRoute> command_routes(shell::Application& app, const PanelApplication& panels);

}  // namespace vornai_vizez_desktop::host
