/*
 * Clears and queries the POSIX access lists of an open descriptor through its extended attributes,
 * and sets its mode bits. Both list functions walk the same two names and treat an absent list as
 * a normal answer, passing other errors on.
 */
#include "platform/access_lists.hpp"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errno_code.hpp"

namespace vornai_vizez_desktop::platform {
namespace {

constexpr const char* kAccessListNames[] = {"system.posix_acl_access", "system.posix_acl_default"};

// ENODATA: no such list; ENOTSUP: the file system keeps none.
bool means_absent(int error_number) { return error_number == ENODATA || error_number == ENOTSUP; }

}  // namespace

SystemResult<void> remove_posix_access_lists(int file) {
  // Stops at the first real error, which may leave the second list in place; a repeated call is
  // harmless.
  for (const char* name : kAccessListNames) {
    if (::fremovexattr(file, name) != 0 && !means_absent(errno)) return std::unexpected(errno_code());
  }
  return {};
}

SystemResult<bool> has_posix_access_list(int file) {
  for (const char* name : kAccessListNames) {
    // A size of 0 asks for the length alone, so no buffer is needed.
    if (::fgetxattr(file, name, nullptr, 0) >= 0) return true;
    if (!means_absent(errno)) return std::unexpected(errno_code());
  }
  return false;
}

SystemResult<void> set_permission_bits(int file, mode_t mode) {
  if (::fchmod(file, mode & 07777) != 0) return std::unexpected(errno_code());
  return {};
}

uid_t effective_user_id() { return ::geteuid(); }

}  // namespace vornai_vizez_desktop::platform
