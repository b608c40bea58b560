#pragma once

#include <memory>

#include "context/app_context.hpp"
#include "platform/error.hpp"
#include "shell/application.hpp"

namespace vornai_vizez_desktop::shell {

// The shell on GTK 3 and WebKitGTK 4.1, always on the X11 backend (window positions and stacking hints do not
// exist on Wayland; XWayland serves there). Initialises GTK on the calling thread, which becomes the loop thread.
// The context's window "main" is created hidden when the loop is ready. SIGTERM, SIGINT and SIGHUP request the
// normal exit with code 0.
Result<std::unique_ptr<Application>> build_gtk_application(Builder builder, context::AppContext app_context);

}  // namespace vornai_vizez_desktop::shell
