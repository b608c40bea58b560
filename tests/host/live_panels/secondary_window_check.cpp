// The real shell with the program's secondary window code, for tests under the desktop harness. Two modes:
//   secondary_window_check show PANEL    shows the live panel as its command would, prints the answer on standard
//                                        output and runs until SIGTERM (the normal shutdown then saves the layout)
//   secondary_window_check verify CODE   answers open_managed_cloud_verification for the code and ends
//   secondary_window_check icon          prints the context's default icon as a window's _NET_WM_ICON holds it:
//                                        width, height, then one ARGB value a pixel, comma-separated
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "context/app_context.hpp"
#include "context/service_settings.hpp"
#include "host/live_panels/live_panel_state.hpp"
#include "host/outside_pages/outside_pages.hpp"
#include "host/run_events.hpp"
#include "host/live_panels/secondary_windows.hpp"
#include "host/startup.hpp"
#include "shell/gtk/gtk_application.hpp"
#include "shell/gtk/gtk_toolkit.hpp"
#include "support/program_states.hpp"
#include "support/temp_folder.hpp"

namespace {

using namespace vornai_vizez_desktop;

int verify(const std::string& code) {
  host::ToolkitDesktopLauncher launcher(shell::gtk_desktop_toolkit());
  auto routes = host::outside_page_command_routes(launcher, context::ServiceSettings{}.cloud_web_origin);
  shell::StateRegistry states;
  platform::TaskRuntime runtime;
  host::CommandHost command_host{states, runtime};
  std::string answer;
  host::CommandCall call{"open_managed_cloud_verification", {{"userCode", code}}, "main",
                         host::CommandReply([&](nlohmann::json value) { answer = value.dump(); },
                                            [&](std::string text) { answer = text; })};
  host::dispatch_command(routes, std::move(call), command_host);
  std::printf("%s\n", answer.c_str());
  return 0;
}

int show(const std::string& panel) {
  shell::Builder builder;
  builder.states->manage(std::make_shared<host::LivePanelState>(platform::system_clock()));
  test_support::TempFolder runtime;
  test_support::register_missing_program_states(*builder.states, platform::system_clock(), runtime.path());
  // Only the panel layout's setup step: this check starts no local core.
  builder.setup = [](shell::Application& app) -> Result<void> {
    host::load_saved_panel_layout(app);
    return {};
  };
  auto app_context = context::build_app_context(context::embedded_assets());
  builder.startup_windows.push_back(host::main_window_spec(app_context.main_window));
  auto application = shell::build_gtk_application(std::move(builder), std::move(app_context));
  if (!application) {
    std::fprintf(stderr, "secondary_window_check: %s\n", application.error().code.c_str());
    return 1;
  }
  shell::Application& app = **application;
  host::RunEventContext run_context;
  run_context.secondary_windows = true;
  std::thread shower;
  const int code = app.run([&](shell::Application& a, shell::RunEvent& event) {
    if (event.kind == shell::RunEventKind::Ready) {
      // As the command's task: off the loop thread.
      shower = std::thread([&app, panel] {
        auto status = host::show_live_panel(app, app.states().state<host::LivePanelState>(), panel);
        std::printf("%s\n", status ? status->to_json().dump().c_str() : status.error().code.c_str());
        std::fflush(stdout);
      });
    }
    host::handle_run_event(a, event, run_context);
  });
  if (shower.joinable()) shower.join();
  return code;
}

int print_icon() {
  const auto pixels = context::build_app_context(context::embedded_assets()).default_icon_rgba;
  std::string line = "16, 16";
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    const std::uint32_t argb = std::uint32_t{pixels[i + 3]} << 24 | std::uint32_t{pixels[i]} << 16 |
                               std::uint32_t{pixels[i + 1]} << 8 | pixels[i + 2];
    line += ", " + std::to_string(argb);
  }
  std::printf("%s\n", line.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "show") return show(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "verify") return verify(argv[2]);
  if (argc == 2 && std::string(argv[1]) == "icon") return print_icon();
  std::fputs("usage: secondary_window_check show PANEL | verify CODE | icon\n", stderr);
  return 2;
}
