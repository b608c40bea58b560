/*
 * Builds the command table by asking each subsystem for its routes and appending them to one
 * vector in call order. The routes are bound here to the application and to the host's clock,
 * handle and launcher. The handle must therefore exist already, which means `attach` has run
 * before this is called.
 */
#include "host/command_table.hpp"

#include "context/service_settings.hpp"
#include "host/lifecycle/application_commands.hpp"
#include "host/live_panels/live_panel_commands.hpp"
#include "host/live_panels/secondary_windows.hpp"
#include "host/outside_pages/outside_pages.hpp"
#include "meeting_bot/meeting_bot_handoff/handoff_commands.hpp"
#include "meeting_bot/meeting_bot_commands.hpp"
#include "sidecar/storage_location/storage_commands.hpp"

namespace vornai_vizez_desktop::host {

std::vector<CommandRoute> command_routes(shell::Application& app, HostApplication& host) {
  platform::Clock& clock = host.clock();
  std::vector<CommandRoute> routes;
  // Each subsystem appends its routes here as its command bodies arrive; a granted name nothing routes answers
  // "Command <name> not found" (`minimize_live_panel` among them).
  auto add = [&routes](std::vector<CommandRoute> more) {
    for (auto& route : more) routes.push_back(std::move(route));
  };
  add(secondary_window_command_routes(app));
  add(live_panel_command_routes(app));
  add(application_window_routes(host.handle()));
  // The settings are looked up while the table is built, so ServiceSettings must already be
  // registered in the application's states.
  add(outside_page_command_routes(host.desktop_launcher(),
                                  app.states().state<context::ServiceSettings>().cloud_web_origin));
  add(meeting_bot::meeting_bot_handoff_command_routes());
  add(meeting_bot::meeting_bot_command_routes(app, clock));
  add(sidecar::storage_command_routes(app, platform::process_environment, clock, sidecar::storage_steps(clock)));
  return routes;
}

}  // namespace vornai_vizez_desktop::host
