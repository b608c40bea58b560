#include "sidecar/storage_location/recording_session_lock.hpp"

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/file_lock.hpp"
#include "platform/folder_listing.hpp"
#include "platform/link_safe_files.hpp"
#include "sidecar/storage_location/checked_path.hpp"

namespace vornai_vizez_desktop::sidecar {
namespace {

using platform::EntryType;
using platform::UniqueFd;

// The cause is dropped: the web UI can do nothing with it, and the refusal is the same.
std::unexpected<Error> recording_state_unavailable() { return fail(std::string(kRecordingStateUnavailable)); }

bool is_not_found(const std::error_code& error) { return error == std::errc::no_such_file_or_directory; }

// A real folder inside `folder`; nothing when there is no entry of that name.
Result<std::optional<UniqueFd>> open_real_folder(int folder, const std::string& name) {
  auto entry = platform::open_entry_at(folder, name);
  if (!entry) {
    if (is_not_found(entry.error())) return std::optional<UniqueFd>{};
    return recording_state_unavailable();
  }
  auto info = platform::read_entry_info(entry->get());
  if (!info || info->type != EntryType::Directory) return recording_state_unavailable();
  return std::optional<UniqueFd>(std::move(*entry));
}

}  // namespace

Result<RecordingSessionLocks> lock_recording_sessions(const std::filesystem::path& data_root) {
  auto root = open_checked_directory(data_root);
  if (!root) return recording_state_unavailable();
  auto cache = TRY(open_real_folder(root->handle.get(), "cache"));
  if (!cache) return RecordingSessionLocks{};
  auto capture = TRY(open_real_folder(cache->get(), "capture"));
  if (!capture) return RecordingSessionLocks{};

  auto names = platform::list_folder_names(capture->get());
  if (!names) return recording_state_unavailable();
  // Locks already taken are released with `locks` on every early return.
  RecordingSessionLocks locks;
  std::size_t examined = 0;
  for (const auto& name : *names) {
    if (examined == kRecordingSessionEntryLimit) return recording_state_unavailable();
    ++examined;
    auto session = platform::open_entry_at(capture->get(), name);
    if (!session) return recording_state_unavailable();
    auto session_info = platform::read_entry_info(session->get());
    if (!session_info || session_info->type != EntryType::Directory) return recording_state_unavailable();

    auto lock_entry = platform::open_entry_at(session->get(), std::string(kRecoverySessionLockFileName));
    if (!lock_entry) {
      if (is_not_found(lock_entry.error())) continue;
      return recording_state_unavailable();
    }
    auto lock_info = platform::read_entry_info(lock_entry->get());
    // Only a regular file is opened for I/O: a FIFO in its place would block the open.
    if (!lock_info || lock_info->type != EntryType::RegularFile || lock_info->size > kRecordingLockFileMaxBytes) {
      return recording_state_unavailable();
    }
    auto locked = platform::lock_entry_file_exclusive(lock_entry->get());
    if (!locked) return recording_state_unavailable();
    if (!*locked) return fail(std::string(kRecordingActive));
    locks.files.push_back(std::move(**locked));
  }
  return locks;
}

}  // namespace vornai_vizez_desktop::sidecar
