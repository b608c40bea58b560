/*
 * Makes the bot's profile folders and narrows access to them to the current user. The root is
 * built in order: the application's data folder must open, the root folder is created or kept, and
 * then its rights are set, which needs an entry that already exists. Entries are opened relative
 * to their parent's handle and checked through handles, so that what was inspected is also what
 * gets changed. Each failure gives the same refusal.
 */
#include <cerrno>

#include "local_meeting_bot_automation/profile/bot_profile.hpp"
#include "local_meeting_bot_automation/profile/profile_paths.hpp"
#include "platform/access_lists.hpp"
#include "platform/link_safe_files.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

namespace fs = std::filesystem;
using platform::EntryType;

// Inode numbers are unique only within one file system, so the device has to match too: inode 12
// on device 1 is not inode 12 on device 2.
bool same_entry(const platform::EntryInfo& a, const platform::EntryInfo& b) {
  return a.type == b.type && a.device == b.device && a.inode == b.inode;
}

}  // namespace

Result<void> ensure_private_directory(const fs::path& path) {
  auto parent = open_parent_folder(path);
  if (!parent) return refuse(kProfileUnavailable);
  auto made = platform::create_private_folder_at(parent->folder.get(), parent->name);
  // An existing name is fine, which lets this run at every start. It may belong to a file or a
  // link, though, so the type is read afterwards in either case. The rights of an existing folder
  // are not touched here.
  if (!made && made.error().value() != EEXIST) return refuse(kProfileUnavailable);
  auto entry = platform::open_entry_at(parent->folder.get(), parent->name);
  if (!entry) return refuse(kProfileUnavailable);
  auto info = platform::read_entry_info(entry->get());
  if (!info || info->type != EntryType::Directory) return refuse(kProfileUnavailable);
  return {};
}

Result<void> restrict_to_current_user(const fs::path& path) {
  auto parent = open_parent_folder(path);
  if (!parent) return refuse(kProfileUnavailable);
  auto entry = platform::open_entry_at(parent->folder.get(), parent->name);
  if (!entry) return refuse(kProfileUnavailable);
  auto found = platform::read_entry_info(entry->get());
  if (!found) return refuse(kProfileUnavailable);
  // Both are set in each branch that goes on; the remaining branch returns.
  mode_t mode;
  int flags;
  if (found->type == EntryType::Directory) {
    mode = platform::kPrivateFolderMode;
    flags = platform::read_only_flags();
  } else if (found->type == EntryType::RegularFile) {
    mode = platform::kPrivateFileMode;
    flags = platform::read_only_nonblocking_flags();
  } else {
    // A link, FIFO or device is never opened for I/O, let alone given new rights.
    return refuse(kProfileUnavailable);
  }
  auto file = platform::reopen_entry(entry->get(), flags);
  if (!file) return refuse(kProfileUnavailable);
  auto opened = platform::read_entry_info(file->get());
  // The type read through the first handle chose the mode, so the reopened handle must refer to
  // that same entry before anything is changed.
  if (!opened || !same_entry(*found, *opened)) return refuse(kProfileUnavailable);
  // Removing an access list leaves its mask in the group bits, so the lists go first and the mode follows.
  if (!platform::remove_posix_access_lists(file->get())) return refuse(kProfileUnavailable);
  if (!platform::set_permission_bits(file->get(), mode)) return refuse(kProfileUnavailable);

  // A successful change does not prove ownership: root can set the mode of a file owned by user
  // 1000, and the owner comparison then refuses it. The mode must match exactly.
  auto result = platform::read_entry_info(file->get());
  if (!result || result->owner != platform::effective_user_id() || result->mode != mode)
    return refuse(kProfileUnavailable);
  auto has_list = platform::has_posix_access_list(file->get());
  // Being unable to tell whether a list remains is refused just like finding one.
  if (!has_list || *has_list) return refuse(kProfileUnavailable);
  return {};
}

Result<fs::path> ensure_meeting_bot_profile_root(const platform::EnvironmentLookup& environment) {
  auto folders = platform::resolve_application_folders(environment);
  if (!folders) return refuse(kProfileUnavailable);
  // The local data folder belongs to the application shell: it must be there as a folder and is never made here.
  if (!open_folder_path(folders->local_data)) return refuse(kProfileUnavailable);
  fs::path root = folders->local_data / kProfileRootName;
  // This order matters: restricting opens the entry by name and fails when there is none.
  TRY(ensure_private_directory(root));
  TRY(restrict_to_current_user(root));
  return root;
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
