/*
 * Connects the shell's channel to command dispatch: it admits a call, offers it to the shell's own
 * commands and then to the routes, and answers it if none of them takes it.
 * command_channel_handler wraps this in a handler that keeps the context, routes and host between
 * calls. The routes and host are filled in on the first call, because both need the application.
 */
#include "host/channel/command_channel.hpp"

#include <memory>
#include <optional>

#include "host/channel/shell_commands.hpp"

namespace vornai_vizez_desktop::host {

void handle_channel_call(shell::Application& application, const context::AppContext& app_context,
                         std::span<const CommandRoute> routes, CommandHost& host, shell::ChannelCall call) {
  // Each callback holds its own copy of the answer function, so the reply can outlive `call` and
  // be used from a task.
  CommandReply reply([answer = call.answer](nlohmann::ordered_json value) { answer(std::move(value)); },
                     [answer = call.answer](std::string text) { answer(fail(std::move(text))); });
  // Reads the name, label and address while `call` still holds them; the moves into `command` come
  // after.
  if (!context::command_admitted(app_context, call.name, call.window_label, call.page_url)) {
    reply.reject(command_not_allowed_text(call.name));
    return;
  }
  CommandCall command{std::move(call.name), std::move(call.arguments), std::move(call.window_label), reply};
  if (run_shell_command(application, command)) return;
  // The name is copied first because `command` is moved away, and the "not found" text still needs
  // it.
  const std::string name = command.name;
  if (!dispatch_command(routes, std::move(command), host)) reply.reject(command_not_found_text(name));
}

shell::CommandHandler command_channel_handler(context::AppContext app_context, platform::TaskRuntime& runtime,
                                              RouteFactory make_routes) {
  struct Channel {
    context::AppContext app_context;
    platform::TaskRuntime& runtime;
    RouteFactory make_routes;
    std::vector<CommandRoute> routes;
    std::optional<CommandHost> host;  // made on the first call, from the application's own states
  };
  // Shared, so copies of the returned handler work on the same routes and host instead of each
  // building their own.
  auto channel = std::make_shared<Channel>(std::move(app_context), runtime, std::move(make_routes));
  return [channel](shell::Application& application, shell::ChannelCall call) {
    // Calls arrive on the loop thread only, so the first one builds the table alone.
    if (!channel->host) {
      channel->host.emplace(application.states(), channel->runtime);
      if (channel->make_routes) channel->routes = channel->make_routes(application);
    }
    handle_channel_call(application, channel->app_context, channel->routes, *channel->host, std::move(call));
  };
}

}  // namespace vornai_vizez_desktop::host
