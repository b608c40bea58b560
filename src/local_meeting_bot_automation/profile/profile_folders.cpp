#include <cerrno>

#include "local_meeting_bot_automation/profile/bot_profile.hpp"
#include "local_meeting_bot_automation/profile/profile_paths.hpp"
#include "platform/access_lists.hpp"
#include "platform/link_safe_files.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

namespace fs = std::filesystem;
using platform::EntryType;

std::unexpected<Error> unavailable() { return fail(std::string(kProfileUnavailable)); }

bool same_entry(const platform::EntryInfo& a, const platform::EntryInfo& b) {
  return a.type == b.type && a.device == b.device && a.inode == b.inode;
}

}  // namespace

Result<void> ensure_private_directory(const fs::path& path) {
  auto parent = open_parent_folder(path);
  if (!parent) return unavailable();
  auto made = platform::create_private_folder_at(parent->folder.get(), parent->name);
  if (!made && made.error().value() != EEXIST) return unavailable();
  auto entry = platform::open_entry_at(parent->folder.get(), parent->name);
  if (!entry) return unavailable();
  auto info = platform::read_entry_info(entry->get());
  if (!info || info->type != EntryType::Directory) return unavailable();
  return {};
}

Result<void> restrict_to_current_user(const fs::path& path) {
  auto parent = open_parent_folder(path);
  if (!parent) return unavailable();
  auto entry = platform::open_entry_at(parent->folder.get(), parent->name);
  if (!entry) return unavailable();
  auto found = platform::read_entry_info(entry->get());
  if (!found) return unavailable();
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
    return unavailable();
  }
  auto file = platform::reopen_entry(entry->get(), flags);
  if (!file) return unavailable();
  auto opened = platform::read_entry_info(file->get());
  if (!opened || !same_entry(*found, *opened)) return unavailable();
  // Removing an access list leaves its mask in the group bits, so the lists go first and the mode follows.
  if (!platform::remove_posix_access_lists(file->get())) return unavailable();
  if (!platform::set_permission_bits(file->get(), mode)) return unavailable();

  auto result = platform::read_entry_info(file->get());
  if (!result || result->owner != platform::effective_user_id() || result->mode != mode) return unavailable();
  auto has_list = platform::has_posix_access_list(file->get());
  if (!has_list || *has_list) return unavailable();
  return {};
}

Result<fs::path> ensure_meeting_bot_profile_root(const platform::EnvironmentLookup& environment) {
  auto folders = platform::resolve_application_folders(environment);
  if (!folders) return unavailable();
  // The local data folder belongs to the application shell: it must be there as a folder and is never made here.
  if (!open_folder_path(folders->local_data)) return unavailable();
  fs::path root = folders->local_data / kProfileRootName;
  TRY(ensure_private_directory(root));
  TRY(restrict_to_current_user(root));
  return root;
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
