#pragma once

#include <memory>

#include <optional>

#include "host/lifecycle/application_close.hpp"
#include "host/lifecycle/main_window_restore.hpp"
#include "host/outside_pages/outside_pages.hpp"
#include "platform/clock.hpp"
#include "platform/task_runtime.hpp"
#include "shell/state_registry.hpp"
#include "shell/toolkit.hpp"
#include "shell/tray.hpp"

namespace vornai_vizez_desktop::host {

// How long the exit waits for the commands' `block` tasks: as long as the longest step of the shutdown may.
inline constexpr platform::Clock::Duration kExitTaskWaitLimit = std::chrono::seconds(2);

// What the close, restore and tray logic act on in the running program: the application handle, the late restore
// attempts, the tray once built, the commands' task runtime and the registered state objects they share. Made once
// the state objects are registered, before the application is built; `attach` makes the handle for the built
// application, and `finish_run` ends its threads and drops the tray once the loop has ended, while the
// application and its states still exist.
class HostApplication {
 public:
  // `toolkit` starts the tray and serves the outside pages; without one neither reaches a desktop.
  HostApplication(shell::StateRegistry& states, platform::Clock& clock, shell::DesktopToolkit toolkit = {});
  HostApplication(const HostApplication&) = delete;
  HostApplication& operator=(const HostApplication&) = delete;

  void attach(shell::Application& application);
  // The one handle of the application; only after `attach`.
  const ApplicationHandle& handle() const { return *handle_; }
  const shell::DesktopToolkit& toolkit() const { return toolkit_; }
  DesktopLauncher& desktop_launcher() { return launcher_; }
  platform::Clock& clock() const { return clock_; }
  platform::TaskRuntime& runtime() { return runtime_; }

  void set_tray_icon(std::optional<shell::TrayIconPixmap> icon) { tray_icon_ = std::move(icon); }
  const std::optional<shell::TrayIconPixmap>& tray_icon() const { return tray_icon_; }
  // The tray stays until the application ends; it is served by the event loop, so it goes on its thread.
  void keep_tray(std::unique_ptr<shell::StatusNotifierTray> tray) { tray_ = std::move(tray); }
  bool has_tray() const { return tray_ != nullptr; }

  // After the loop: the runtime's shutdown (the exit waits for `block` tasks up to kExitTaskWaitLimit), then the
  // timers stopped and joined and the tray dropped. False when a task still runs: the process must then end
  // without destroying what it uses. Once only.
  bool finish_run();

 private:
  shell::StateRegistry& states_;
  platform::Clock& clock_;
  shell::DesktopToolkit toolkit_;
  ToolkitDesktopLauncher launcher_;
  LateMainWindowRestore late_restore_;
  std::optional<ApplicationHandle> handle_;
  platform::TaskRuntime runtime_;
  std::optional<shell::TrayIconPixmap> tray_icon_;
  std::unique_ptr<shell::StatusNotifierTray> tray_;
};

}  // namespace vornai_vizez_desktop::host
