#include "platform/file_replace.hpp"

#include <cerrno>
#include <cstdio>

#include "platform/files.hpp"

namespace vornai_vizez_desktop::platform {

std::expected<void, std::error_code> replace_file_atomically(const std::filesystem::path& temporary,
                                                             const std::filesystem::path& destination) {
  if (std::rename(temporary.c_str(), destination.c_str()) != 0) {
    return std::unexpected(std::error_code(errno, std::system_category()));
  }
  // The rename is the commit: the destination already holds the new content, so a failing folder flush cannot
  // be reported as "left as it was". It only weakens durability across a power loss, which nothing could undo.
  auto folder = destination.parent_path();
  (void)sync_folder(folder.empty() ? std::filesystem::path(".") : folder);
  return {};
}

}  // namespace vornai_vizez_desktop::platform
