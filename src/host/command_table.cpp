#include "host/command_table.hpp"

#include <vector>

namespace vornai_vizez_desktop::host {

namespace {

std::vector<CommandRoute> make_routes() {
  std::vector<CommandRoute> routes;
  // Each subsystem appends its routes here as its command bodies arrive; until then a granted name answers
  // "Command <name> not found".
  return routes;
}

}  // namespace

std::span<const CommandRoute> command_routes() {
  static const std::vector<CommandRoute> routes = make_routes();
  return routes;
}

}  // namespace vornai_vizez_desktop::host
