#pragma once

#include <sys/types.h>

#include "platform/link_safe_files.hpp"

namespace vornai_vizez_desktop::platform {

// Owner-only permissions on an opened file or folder. An O_PATH handle refuses fchmod and the xattr calls, so
// these take a descriptor that `reopen_entry` gave.

// Removes both POSIX access lists (the access list and a folder's default list); one that is not there, or a
// file system without them, is no error.
SystemResult<void> remove_posix_access_lists(int file);
// Whether either POSIX access list is present.
SystemResult<bool> has_posix_access_list(int file);
// Sets the permission bits (07777 of `mode`).
SystemResult<void> set_permission_bits(int file, mode_t mode);

// The user the process acts as towards the file system.
uid_t effective_user_id();

}  // namespace vornai_vizez_desktop::platform
