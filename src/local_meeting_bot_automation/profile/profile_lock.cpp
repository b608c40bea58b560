/*
 * Tells whether a browser profile is in use by trying to take the lock on its lock file and
 * letting it go again. The Edge probe checks that the profile under the root is a directory, then
 * passes its path to the lock file probe. A missing entry reads as Free, a held lock as Locked,
 * and what can't be checked as Unsafe, so a yes-or-no answer is yes for Free alone.
 */
#include <cerrno>

#include "local_meeting_bot_automation/profile/bot_profile.hpp"
#include "local_meeting_bot_automation/profile/profile_paths.hpp"
#include "platform/file_lock.hpp"
#include "platform/link_safe_files.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

namespace fs = std::filesystem;
using platform::EntryType;

bool is_lock_violation(std::error_code error) {
  // EACCES counts as well because POSIX lets fcntl report a conflicting lock with either EACCES or
  // EAGAIN.
  return error.value() == EWOULDBLOCK || error.value() == EAGAIN || error.value() == EACCES;
}

ProfileLockState probe_profile_lock_file(const fs::path& profile) {
  auto folder = open_folder_path(profile);
  if (!folder) return ProfileLockState::Unsafe;
  auto entry = platform::open_entry_at(folder->get(), std::string(kProfileLockName));
  // A lock file that doesn't exist can't be held, so ENOENT means Free; a profile folder that
  // won't open has already returned Unsafe above.
  if (!entry) return entry.error().value() == ENOENT ? ProfileLockState::Free : ProfileLockState::Unsafe;
  auto noted = platform::read_entry_info(entry->get());
  // Only a regular file is ever opened: a FIFO or device in its place would block or do worse.
  if (!noted || noted->type != EntryType::RegularFile) return ProfileLockState::Unsafe;

  auto locked = platform::lock_entry_file_exclusive(entry->get());
  if (!locked) return is_lock_violation(locked.error()) ? ProfileLockState::Locked : ProfileLockState::Unsafe;
  if (!*locked) return ProfileLockState::Locked;
  auto opened = platform::read_entry_info((*locked)->get());
  // A different inode, device or size means the file was replaced or changed between the two
  // looks, so the lock just taken may not belong to the file first seen.
  if (!opened || opened->type != EntryType::RegularFile || opened->inode != noted->inode ||
      opened->device != noted->device || opened->size != noted->size)
    return ProfileLockState::Unsafe;
  // Dropping the descriptor here releases both locks at once; nothing of the worker's lock is kept.
  return ProfileLockState::Free;
}

ProfileLockState probe_edge_profile_lock(const fs::path& root) {
  auto folder = open_folder_path(root);
  if (!folder) return ProfileLockState::Unsafe;
  auto entry = platform::open_entry_at(folder->get(), std::string(kEdgeProfileName));
  if (!entry) return entry.error().value() == ENOENT ? ProfileLockState::Free : ProfileLockState::Unsafe;
  auto info = platform::read_entry_info(entry->get());
  if (!info || info->type != EntryType::Directory) return ProfileLockState::Unsafe;
  return probe_profile_lock_file(root / kEdgeProfileName);
}

bool is_edge_profile_free(const Result<fs::path>& root) {
  return root && probe_edge_profile_lock(*root) == ProfileLockState::Free;
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
