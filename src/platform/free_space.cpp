/*
 * Asks fstatvfs for a folder's free blocks and turns them into bytes.
 */
#include "platform/free_space.hpp"

#include <sys/statvfs.h>

#include <cerrno>
#include <limits>

namespace vornai_vizez_desktop::platform {

SystemResult<std::uint64_t> available_space(int folder) {
  struct statvfs volume {};
  if (::fstatvfs(folder, &volume) != 0) return std::unexpected(std::error_code(errno, std::system_category()));
  auto blocks = static_cast<std::uint64_t>(volume.f_bavail);
  auto block_size = static_cast<std::uint64_t>(volume.f_frsize);
  // Dividing avoids the overflow itself: with 4096-byte fragments, 2^52 - 1 blocks still multiply,
  // while 2^52 saturate. A zero size skips the division.
  if (block_size != 0 && blocks > std::numeric_limits<std::uint64_t>::max() / block_size) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return blocks * block_size;
}

}  // namespace vornai_vizez_desktop::platform
