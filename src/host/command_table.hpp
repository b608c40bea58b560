#pragma once

#include <vector>

#include "host/panel_window.hpp"
#include "shell/application.hpp"

#include <span>

#include "host/command_dispatch.hpp"
#include "platform/clock.hpp"

namespace vornai_vizez_desktop::host {

// Every command the program routes, in one table: the dispatcher matches names against it byte for byte.
// `panels` must outlive the routes; their timers and stored times run on `clock`.
std::vector<CommandRoute> command_routes(shell::Application& app, const PanelApplication& panels, platform::Clock& clock);

}  // namespace vornai_vizez_desktop::host
