#pragma once

#include <cstddef>
#include <span>

#include "platform/error.hpp"

namespace vornai_vizez_desktop::platform {

// Fills `bytes` from the kernel's random source (getrandom), retrying interrupted and short reads. Fails with
// "random_unavailable:<errno>".
Result<void> fill_random_bytes(std::span<std::byte> bytes);

}  // namespace vornai_vizez_desktop::platform
