#include "host/command_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "context/app_context.hpp"
#include "context/service_settings.hpp"
#include "host/startup.hpp"
#include "platform/testing/manual_clock.hpp"
#include "shell/testing/fake_application.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::host {
namespace {

enum class Windows { Main, Panels };

// The web UI's command vocabulary: each command, how it runs and which windows the grants give it to.
struct Command {
  std::string name;
  CommandRuns runs;
  std::set<Windows> windows;
};

const std::set<Windows> kMain = {Windows::Main};
const std::set<Windows> kPanels = {Windows::Panels};
const std::set<Windows> kBoth = {Windows::Main, Windows::Panels};
constexpr auto kSync = CommandRuns::Sync;
constexpr auto kTask = CommandRuns::Task;

const std::vector<Command> kRoutedCommands = {
    {"show_live_panel", kTask, kMain},
    {"hide_live_panel", kSync, kBoth},
    {"show_recording_control", kTask, kMain},
    {"begin_live_panel_resize", kSync, kPanels},
    {"update_live_panel_resize", kSync, kPanels},
    {"end_live_panel_resize", kSync, kPanels},
    {"nudge_live_panel_position", kSync, kPanels},
    {"get_live_panel_capture_protection", kSync, kPanels},
    {"focus_main_window", kSync, kPanels},
    {"exit_application", kSync, kMain},
    {"defer_application_exit", kSync, kMain},
    {"cancel_application_exit", kSync, kMain},
    {"open_windows_sound_settings", kSync, kMain},
    {"open_managed_cloud_verification", kSync, kMain},
    {"open_managed_cloud_storage_settings", kSync, kMain},
    {"get_storage_location", kSync, kMain},
    {"preview_storage_change", kTask, kMain},
    {"apply_storage_change", kTask, kMain},
    {"rollback_storage_location", kTask, kMain},
    {"detect_meeting_tools", kSync, kMain},
    {"start_local_meeting_bot_session", kSync, kMain},
    {"get_local_meeting_bot_session", kSync, kMain},
    {"leave_local_meeting_bot_session", kSync, kMain},
    {"cancel_local_meeting_bot_session", kSync, kMain},
    {"extend_local_meeting_bot_waiting_room", kSync, kMain},
    {"start_meeting_bot_handoff", kSync, kMain},
    {"stop_meeting_bot_handoff", kSync, kMain},
    {"get_meeting_bot_handoff", kSync, kMain},
    {"take_meeting_bot_handoff", kSync, kMain},
};

// The windows a command's grant entries admit, as the two capabilities name them.
std::set<Windows> granted_windows(const std::vector<context::GrantEntry>& entries) {
  std::set<Windows> windows;
  for (const auto& entry : entries) {
    for (const auto& label : entry.windows) windows.insert(label == "main" ? Windows::Main : Windows::Panels);
  }
  return windows;
}

// The table as the running program assembles it: on the fake shell with every state object registered, the host
// attached.
TEST(CommandTable, RoutesTheGrantedCommandsButMinimizeLivePanelEachAsItRuns) {
  test_support::TempFolder runtime;
  platform::ManualClock clock;
  std::ostringstream errors;
  auto single_instance = run_single_instance_guard(clock, errors, [&runtime](std::string_view name) {
    return name == "XDG_RUNTIME_DIR" ? std::optional<std::string>(runtime.path().string()) : std::nullopt;
  });
  ASSERT_NE(single_instance, nullptr) << errors.str();
  const std::vector<std::string> arguments{"vornai-daruv"};
  shell::Builder builder = make_application_builder(arguments, std::move(single_instance), clock);
  builder.states->manage(std::make_shared<context::ServiceSettings>());
  shell::FakeApplication app(std::move(builder));
  HostApplication host(app.states(), clock);
  host.attach(app);
  const auto routes = command_routes(app, host);

  std::vector<std::pair<std::string, CommandRuns>> routed;
  for (const auto& route : routes) routed.emplace_back(route.name, route.runs);
  std::vector<std::pair<std::string, CommandRuns>> wanted;
  for (const auto& command : kRoutedCommands) wanted.emplace_back(command.name, command.runs);
  std::ranges::sort(routed);
  std::ranges::sort(wanted);
  EXPECT_EQ(routed.size(), 29u);
  EXPECT_EQ(routed, wanted);

  const auto context = context::build_app_context({});
  for (const auto& command : kRoutedCommands) {
    SCOPED_TRACE(command.name);
    auto grant = context.grants.find(command.name);
    ASSERT_NE(grant, context.grants.end());
    EXPECT_EQ(granted_windows(grant->second), command.windows);
  }
  // Every other granted name is one of the shell's own commands, but `minimize_live_panel`, which the panels
  // may call and which is answered as unknown.
  std::vector<std::string> granted_but_not_routed;
  for (const auto& [name, entries] : context.grants) {
    const bool is_routed = std::ranges::any_of(routes, [&](const CommandRoute& route) { return route.name == name; });
    if (!is_routed && !name.starts_with("plugin:")) granted_but_not_routed.push_back(name);
  }
  EXPECT_EQ(granted_but_not_routed, std::vector<std::string>{"minimize_live_panel"});
  EXPECT_EQ(granted_windows(context.grants.at("minimize_live_panel")), kPanels);
}

}  // namespace
}  // namespace vornai_vizez_desktop::host
