/*
 * Fills a DesktopToolkit with the GTK, tray and launch functions, so a caller reaches the desktop
 * through its fields. Nothing is initialised or started until one is called.
 */
#include "shell/gtk/gtk_toolkit.hpp"

#include "shell/gtk/desktop_launch.hpp"
#include "shell/gtk/gtk_application.hpp"
#include "shell/gtk/tray.hpp"

namespace vornai_vizez_desktop::shell {

DesktopToolkit gtk_desktop_toolkit() {
  DesktopToolkit toolkit;
  toolkit.build_application = build_gtk_application;
  toolkit.start_tray = start_status_notifier_tray;
  toolkit.open_uri = open_uri_with_default_handler;
  toolkit.program_on_path = program_on_path;
  toolkit.start_detached_program = start_detached_program;
  return toolkit;
}

}  // namespace vornai_vizez_desktop::shell
