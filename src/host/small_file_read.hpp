#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>

namespace vornai_vizez_desktop::host {

// The whole content of a small regular file. Refused: a link in the last component (ELOOP), anything that is not
// a regular file (EINVAL; a FIFO is opened without waiting for a writer, so it never blocks), and more than
// `limit` bytes, by size or by what a read delivers (EFBIG).
std::expected<std::string, std::error_code> read_small_regular_file(const std::filesystem::path& path,
                                                                    std::size_t limit);

}  // namespace vornai_vizez_desktop::host
