#pragma once

#include <span>

#include "host/command_dispatch.hpp"

namespace vornai_vizez_desktop::host {

// Every command the program routes, in one table: the dispatcher matches names against it byte for byte.
std::span<const CommandRoute> command_routes();

}  // namespace vornai_vizez_desktop::host
