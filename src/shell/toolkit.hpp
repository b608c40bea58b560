#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "context/app_context.hpp"
#include "platform/error.hpp"
#include "shell/application.hpp"
#include "shell/tray.hpp"

namespace vornai_vizez_desktop::shell {

// What the program needs of the desktop toolkit, handed down from the program's start: only `main` and the GTK
// backend (shell/gtk) name the toolkit. A function left as it is fails, so code that runs without a toolkit (on the
// fake shell) never reaches a desktop.
struct DesktopToolkit {
  // Builds the application on the calling thread, which becomes its loop thread.
  std::function<Result<std::unique_ptr<Application>>(Builder builder, context::AppContext app_context)>
      build_application = [](Builder, context::AppContext) -> Result<std::unique_ptr<Application>> {
    return fail("shell_toolkit_unavailable");
  };
  // Registers the tray on the session bus; its errors are the tray's (shell/gtk/tray.hpp).
  std::function<Result<std::unique_ptr<StatusNotifierTray>>(TrayDescription description, TrayCallbacks callbacks)>
      start_tray = [](TrayDescription, TrayCallbacks) -> Result<std::unique_ptr<StatusNotifierTray>> {
    return fail("tray_bus_unavailable:no desktop toolkit");
  };
  // Hands the address to the desktop's handler for its scheme; "uri_handler_unavailable" when there is none.
  std::function<Result<void>(std::string_view uri)> open_uri = [](std::string_view) -> Result<void> {
    return fail("uri_handler_unavailable");
  };
  // Whether a program of this name is on PATH.
  std::function<bool(std::string_view name)> program_on_path = [](std::string_view) { return false; };
  // Starts a program found on PATH without waiting for it; "program_start_failed" when it cannot.
  std::function<Result<void>(std::string_view name, std::span<const std::string_view> arguments)>
      start_detached_program = [](std::string_view, std::span<const std::string_view>) -> Result<void> {
    return fail("program_start_failed");
  };
};

}  // namespace vornai_vizez_desktop::shell
