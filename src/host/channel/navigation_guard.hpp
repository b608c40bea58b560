#pragma once

#include <string_view>

namespace vornai_vizez_desktop::host {

inline constexpr std::string_view kNavigationGuardPlugin = "vornai-navigation-guard";

// Whether any frame of any window may navigate to `url`: only the program's asset scheme and the local core's
// exact origin http://127.0.0.1:8765 pass. Nothing intercepts http to the asset host on this platform, so no
// http form of the asset origin is let through.
bool allow_navigation(std::string_view url);

}  // namespace vornai_vizez_desktop::host
