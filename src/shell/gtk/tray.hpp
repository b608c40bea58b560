#pragma once

#include <memory>

#include "platform/error.hpp"
#include "shell/tray.hpp"

namespace vornai_vizez_desktop::shell {

// Registers the item and its menu over GDBus, served by libdbusmenu-glib. Fails with
// "tray_bus_unavailable:<reason>", "tray_name_unavailable:<reason>" or, when no tray host watches the bus,
// "tray_watcher_unavailable:<reason>"; nothing stays registered then.
Result<std::unique_ptr<StatusNotifierTray>> start_status_notifier_tray(TrayDescription description,
                                                                       TrayCallbacks callbacks);

}  // namespace vornai_vizez_desktop::shell
