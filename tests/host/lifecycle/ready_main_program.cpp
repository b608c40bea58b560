// The program as the running host makes it, with the local core's readiness played after a delay (the first
// argument, in milliseconds): "main" is shown and the restore gate opened, as the readiness step does once the
// local core answers. No local core is started. Run under the desktop harness by single_instance_program.sh.
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "host/startup.hpp"
#include "host/tray/tray_build.hpp"
#include "platform/process_setup.hpp"
#include "shell/gtk/gtk_application.hpp"
#include "shell/gtk/gtk_toolkit.hpp"

using namespace vornai_vizez_desktop;

namespace {

gboolean become_ready(gpointer data) {
  const host::ApplicationHandle& app = static_cast<host::HostApplication*>(data)->handle();
  if (auto main = app.shell.get_window("main")) (void)main->show();
  host::open_main_window_restore_gate(app);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  platform::prepare_process();
  const std::vector<std::string> arguments(argv, argv + argc);
  const guint ready_after_ms = argc > 1 ? static_cast<guint>(std::atoi(argv[1])) : 0;

  auto single_instance = host::run_single_instance_guard(platform::system_clock(), std::cerr);
  if (!single_instance) return 0;
  shell::Builder builder = host::make_application_builder(arguments, std::move(single_instance), platform::system_clock());
  host::HostApplication host(*builder.states, platform::system_clock(), shell::gtk_desktop_toolkit());
  builder.setup = [&host, ready_after_ms](shell::Application& application) -> Result<void> {
    // Everything but the local core's start, whose readiness this program plays itself.
    TRY(host::run_setup_steps_before_local_core(application, host));
    g_timeout_add(ready_after_ms, &become_ready, &host);
    return {};
  };
  auto app_context = context::build_app_context(context::embedded_assets());
  host.set_tray_icon(host::tray_icon_pixmap(app_context.default_icon_rgba, 16, 16));
  builder.startup_windows.push_back(host::main_window_spec(app_context.main_window));
  auto application = shell::build_gtk_application(std::move(builder), std::move(app_context));
  if (!application) {
    std::fprintf(stderr, "ready_main_program: %s\n", application.error().code.c_str());
    return 1;
  }
  return host::run_built_application(**application, host);
}
