#pragma once

#include <cstdint>

#include "platform/link_safe_files.hpp"

namespace vornai_vizez_desktop::platform {

// The bytes an unprivileged writer may still use on the file system of the folder behind a handle
// (blocks available to non-root times the fragment size), saturating at the largest 64-bit value.
SystemResult<std::uint64_t> available_space(int folder);

}  // namespace vornai_vizez_desktop::platform
