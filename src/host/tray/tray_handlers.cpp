#include "host/tray/tray_handlers.hpp"

#include "host/lifecycle/application_close.hpp"
#include "host/lifecycle/main_window_restore.hpp"

namespace vornai_vizez_desktop::host {

void handle_tray_menu_event(std::string_view item_id, const ApplicationHandle& app) {
  if (item_id == kTrayShowItemId) {
    (void)request_main_window_restore(app, RestoreSource::Tray);
  } else if (item_id == kTrayExitItemId) {
    // Brings the page forward so that it can defer while a recording runs, then closes as the close button does;
    // that close opens a second request, and only its watchdog can end the application.
    (void)request_main_window_restore(app, RestoreSource::Tray);
    begin_application_close(app);
    if (auto main = app.shell.get_window(kMainWindowLabel)) (void)main->close();
  }
}

void handle_tray_icon_event(TrayIconEvent event, const ApplicationHandle& app) {
  if (event == TrayIconEvent::LeftClickUp || event == TrayIconEvent::LeftDoubleClick) {
    (void)request_main_window_restore(app, RestoreSource::Tray);
  }
}

}  // namespace vornai_vizez_desktop::host
