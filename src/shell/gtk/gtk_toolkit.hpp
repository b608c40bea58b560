#pragma once

#include "shell/toolkit.hpp"

namespace vornai_vizez_desktop::shell {

// The desktop toolkit on GTK 3, WebKitGTK 4.1, GIO and libdbusmenu.
DesktopToolkit gtk_desktop_toolkit();

}  // namespace vornai_vizez_desktop::shell
