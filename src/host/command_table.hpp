#pragma once

#include <vector>

#include "dispatch/command_dispatch.hpp"
#include "host/outside_pages/outside_pages.hpp"
#include "platform/clock.hpp"
#include "shell/application.hpp"

namespace vornai_vizez_desktop::host {

// Every command the program routes, in one table: the dispatcher matches names against it byte for byte.
// `app` and `launcher` must outlive the routes; their timers and stored times run on `clock`.
std::vector<CommandRoute> command_routes(shell::Application& app, DesktopLauncher& launcher, platform::Clock& clock);

}  // namespace vornai_vizez_desktop::host
