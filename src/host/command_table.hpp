#pragma once

#include <vector>

#include "dispatch/command_dispatch.hpp"
#include "host/host_application.hpp"
#include "shell/application.hpp"

namespace vornai_vizez_desktop::host {

// Every command the program routes, in one table: the dispatcher matches names against it byte for byte.
// `app` and `host` must outlive the routes, and `host` be attached to `app`; timers and stored times run on the
// host's clock.
std::vector<CommandRoute> command_routes(shell::Application& app, HostApplication& host);

}  // namespace vornai_vizez_desktop::host
