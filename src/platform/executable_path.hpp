#pragma once

#include <filesystem>

#include "platform/error.hpp"

namespace vornai_vizez_desktop::platform {

// The canonical path of the running executable; "executable_path_unavailable" when the system cannot say.
Result<std::filesystem::path> current_executable_path();

}  // namespace vornai_vizez_desktop::platform
