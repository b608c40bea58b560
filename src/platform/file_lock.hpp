#pragma once

#include <optional>

#include "platform/link_safe_files.hpp"

namespace vornai_vizez_desktop::platform {

// Opens the file behind an entry handle for reading and writing (never creating it) and locks it exclusively
// without waiting. Linux has two lock families that do not see each other, flock and fcntl record locks (which
// the open-file-description locks and lockf share), so both are taken on the one descriptor: a holder of either
// kind is seen, and closing the descriptor releases both. Nothing when another holder has the file locked.
SystemResult<std::optional<UniqueFd>> lock_entry_file_exclusive(int entry);

}  // namespace vornai_vizez_desktop::platform
