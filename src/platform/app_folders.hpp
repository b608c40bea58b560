#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace vornai_vizez_desktop::platform {

inline constexpr std::string_view kApplicationIdentifier = "ai.vorn.vizez";

// The application's own folders. The local data folder holds the default data root, "native-temp" and
// "local-meeting-bot"; the roaming one the storage documents and the panel layout; the web view's data and caches
// live apart from both, so that no data root move ever copies them.
struct ApplicationFolders {
  std::filesystem::path local_data;
  std::filesystem::path roaming_data;
  std::filesystem::path web_view_data;
};

using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view)>;

// The process environment.
std::optional<std::string> process_environment(std::string_view name);

// From $XDG_DATA_HOME, $XDG_CONFIG_HOME and $XDG_CACHE_HOME (each only when absolute, else under $HOME).
// Fails with "application_folders_unavailable" when no home is known or the folders overlap.
Result<ApplicationFolders> resolve_application_folders(const EnvironmentLookup& environment = process_environment);

}  // namespace vornai_vizez_desktop::platform
