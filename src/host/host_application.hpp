#pragma once

#include <memory>

#include <optional>

#include "host/lifecycle/application_close.hpp"
#include "host/lifecycle/main_window_restore.hpp"
#include "host/lifecycle/shell_application_control.hpp"
#include "host/live_panels/shell_panel_application.hpp"
#include "host/outside_pages/outside_pages.hpp"
#include "platform/clock.hpp"
#include "shell/state_registry.hpp"
#include "shell/toolkit.hpp"
#include "shell/tray.hpp"

namespace vornai_vizez_desktop::host {

// What the close, restore and tray logic act on in the running program: the shell behind its interface, the late
// restore attempts, the tray once built, and the registered state objects they share. Made once the state objects
// are registered, before the application is built; `attach` binds it to the built application, and `stop` ends
// its threads and drops the tray after the loop has ended, before the application goes.
class HostApplication {
 public:
  // `toolkit` starts the tray and serves the outside pages; without one neither reaches a desktop.
  explicit HostApplication(shell::StateRegistry& states, platform::Clock& clock = platform::system_clock(),
                           shell::DesktopToolkit toolkit = {});
  HostApplication(const HostApplication&) = delete;
  HostApplication& operator=(const HostApplication&) = delete;
  ~HostApplication() { stop(); }

  void attach(shell::Application& application) {
    control_.attach(application);
    panels_ = std::make_shared<ShellPanelApplication>(application);
  }
  // The panel windows as the layout code sees them; made by `attach`, shared by the routes and the layout savers.
  const std::shared_ptr<ShellPanelApplication>& panels() const { return panels_; }
  const ApplicationHandle& handle() const { return handle_; }
  const shell::DesktopToolkit& toolkit() const { return toolkit_; }
  DesktopLauncher& desktop_launcher() { return launcher_; }

  void set_tray_icon(std::optional<shell::TrayIconPixmap> icon) { tray_icon_ = std::move(icon); }
  const std::optional<shell::TrayIconPixmap>& tray_icon() const { return tray_icon_; }
  // The tray stays until the application ends; it is served by the event loop, so it goes on its thread.
  void keep_tray(std::unique_ptr<shell::StatusNotifierTray> tray) { tray_ = std::move(tray); }
  bool has_tray() const { return tray_ != nullptr; }

  // Idempotent; run by the destructor when not run before, so declare the object after the application there.
  void stop();

 private:
  bool stopped_ = false;
  shell::DesktopToolkit toolkit_;
  ToolkitDesktopLauncher launcher_;
  ShellApplicationControl control_;
  LateMainWindowRestore late_restore_;
  ApplicationHandle handle_;
  std::optional<shell::TrayIconPixmap> tray_icon_;
  std::unique_ptr<shell::StatusNotifierTray> tray_;
  std::shared_ptr<ShellPanelApplication> panels_;
};

}  // namespace vornai_vizez_desktop::host
