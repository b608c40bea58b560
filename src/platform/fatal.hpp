#pragma once

#include <string_view>

namespace vornai_vizez_desktop::platform {

inline constexpr int kFatalExitCode = 101;

// A fatal programming or start-up error: one line on standard error, then the process ends with code 101.
// Never an answer to input.
[[noreturn]] void fatal_error(std::string_view message);

}  // namespace vornai_vizez_desktop::platform
