#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace vornai_vizez_desktop::shell {

// Hands the address to the desktop's handler for its scheme (the default browser for https) as one argument; no
// shell ever sees it. Fails with "uri_handler_unavailable" when no handler is registered or it cannot be started.
Result<void> open_uri_with_default_handler(std::string_view uri);

// Whether a program of this name is on PATH.
bool program_on_path(std::string_view name);

// Starts a program found on PATH with the program's environment and working folder and does not wait for it; the
// process is not our child afterwards, so nothing is left to reap. Fails with "program_start_failed".
Result<void> start_detached_program(std::string_view name, std::span<const std::string_view> arguments);

}  // namespace vornai_vizez_desktop::shell
