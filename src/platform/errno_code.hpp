#pragma once

#include <cerrno>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/error.hpp"

namespace vornai_vizez_desktop::platform {

// The error of the system call that just failed; call it before anything else can set errno.
inline std::error_code errno_code() { return {errno, std::system_category()}; }

inline std::unexpected<std::error_code> errno_failure() { return std::unexpected(errno_code()); }

// The error code "<code>:<number>", number being the system's error number.
inline std::unexpected<Error> fail_errno(std::string_view code, int error) {
  return fail(std::string(code) + ":" + std::to_string(error));
}

}  // namespace vornai_vizez_desktop::platform
