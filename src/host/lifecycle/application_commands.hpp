#pragma once

#include <vector>

#include "dispatch/command_dispatch.hpp"
#include "host/lifecycle/application_handle.hpp"

namespace vornai_vizez_desktop::host {

// The routes of `focus_main_window`, `exit_application`, `defer_application_exit` and `cancel_application_exit`,
// bound to the application they act on.
std::vector<CommandRoute> application_window_routes(ApplicationHandle app);

}  // namespace vornai_vizez_desktop::host
