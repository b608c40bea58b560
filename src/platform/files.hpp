#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/unique_fd.hpp"

namespace vornai_vizez_desktop::platform {

// Creates `path` new (never through a link, never over an existing file), writes all of `content` and flushes it
// to the disk. The descriptor stays open for callers that replace before they close.
std::expected<UniqueFd, std::error_code> write_new_file_synced(const std::filesystem::path& path,
                                                               std::string_view content, mode_t mode = 0600);

// Flushes a folder's entries (a rename or a new file in it) to the disk.
std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder);

}  // namespace vornai_vizez_desktop::platform
