#pragma once

#include <functional>
#include <vector>

#include <span>

#include "context/app_context.hpp"
#include "dispatch/command_dispatch.hpp"
#include "shell/application.hpp"

namespace vornai_vizez_desktop::host {

// One call of the command channel, in its fixed order: the permission grants for the calling window and its
// page's origin ("Command X not allowed by ACL"), then the shell's own commands, then the program's routes, and
// "Command X not found" for a granted name that nothing routes. Nothing of a command runs before its admission.
void handle_channel_call(shell::Application& application, const context::AppContext& app_context,
                         std::span<const CommandRoute> routes, CommandHost& host, shell::ChannelCall call);

// Makes the program's routes once the application exists: their bodies act on it.
using RouteFactory = std::function<std::vector<CommandRoute>(shell::Application&)>;

// The channel's handler for the shell: `handle_channel_call` with the routes `make_routes` gives on the first call;
// tasks run on `runtime`, which the program shuts down once the loop has ended.
shell::CommandHandler command_channel_handler(context::AppContext app_context, platform::TaskRuntime& runtime,
                                              RouteFactory make_routes);

}  // namespace vornai_vizez_desktop::host
