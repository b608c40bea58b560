#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

namespace vornai_vizez_desktop::platform {

// Puts a complete, already flushed temporary file in the destination's place in one step and flushes the folder
// entry. One attempt, no copy fallback: the temporary file must lie in the destination's folder. On failure both
// files are as they were and the error is the system's, for the caller to map to its own code.
std::expected<void, std::error_code> replace_file_atomically(const std::filesystem::path& temporary,
                                                             const std::filesystem::path& destination);

}  // namespace vornai_vizez_desktop::platform
