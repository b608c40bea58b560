#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/unique_fd.hpp"

namespace vornai_vizez_desktop::platform {

// File access that never follows a link and never blocks: every entry is first opened as a handle on the entry
// itself (O_PATH | O_NOFOLLOW), its type is read from that handle, and only a handle of the expected type is used
// further. A FIFO, socket or device where a file or folder belongs is refused without ever being opened for I/O.

template <typename T>
using SystemResult = std::expected<T, std::error_code>;

enum class EntryType { Directory, RegularFile, SymbolicLink, Fifo, Socket, CharacterDevice, BlockDevice, Unknown };

struct EntryInfo {
  EntryType type = EntryType::Unknown;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // permission bits only
  uid_t owner = 0;
  dev_t device = 0;
  ino_t inode = 0;
};

// Folders the program creates are private to the user: the data root holds recordings and session tokens.
inline constexpr mode_t kPrivateFolderMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// A handle on the entry itself: a link is opened as the link, a FIFO without blocking. Needs no access right on
// the entry, only search rights on the folders above it.
SystemResult<UniqueFd> open_entry(const std::filesystem::path& path);
// The same, for one name inside an already opened folder handle.
SystemResult<UniqueFd> open_entry_at(int folder, const std::string& name);

SystemResult<EntryInfo> read_entry_info(int handle);

// Opens the very inode behind an entry handle for I/O (`flags` as for open(2), close-on-exec added), whatever its
// name points at by now. Callers check the entry's type first: opening a FIFO for I/O is what they avoid.
SystemResult<UniqueFd> reopen_entry(int entry, int flags);
// Opens `name` inside an opened folder for reading, for a walk whose listing already said it is a regular file:
// never through a link, never waiting on a FIFO swapped in meanwhile. Whatever it finds that is not a regular
// file is closed again and an error; the caller then looks at the entry the careful way, through `open_entry_at`.
struct OpenedFile {
  UniqueFd file;
  EntryInfo info;
};
SystemResult<OpenedFile> open_listed_file_at(int folder, const char* name);
// The same for a listed folder, opened for reading; a link or anything but a folder is refused before it is opened.
SystemResult<UniqueFd> open_listed_folder_at(int folder, const char* name);
// The flags `reopen_entry` is given by readers: plain reading, and reading that never waits on a writer.
int read_only_flags();
int read_only_nonblocking_flags();
// Follows links all the way: what the path names now, if anything.
SystemResult<EntryInfo> read_entry_info_following_links(const std::filesystem::path& path);

// The absolute path the kernel holds for an open handle, free of links. A deleted entry gets the kernel's
// " (deleted)" suffix, so it never equals the path it was opened by.
SystemResult<std::filesystem::path> path_of_handle(int handle);

// Opens a folder chain from "/" one name at a time, each relative to the handle before it, so that no link
// anywhere on the way is followed, even one put in place while the walk runs. `names` are the components
// below "/" as raw bytes.
struct FolderChainFault {
  enum class Reason { System, NotAFolder };
  Reason reason = Reason::System;
  std::error_code error;                 // Reason::System
  std::size_t depth = 0;                 // 0 is "/", 1 the first name, ...
  EntryType found = EntryType::Unknown;  // Reason::NotAFolder
};
std::expected<UniqueFd, FolderChainFault> open_folder_chain(std::span<const std::string> names);

// Creates one private folder inside an opened folder; an existing entry of that name, a dangling link
// included, is EEXIST.
SystemResult<void> create_private_folder_at(int folder, const std::string& name);
// Creates every missing folder of `path`, each private to the user. Existing parts are left as they are (whatever
// they are: the caller checks what it finds afterwards).
SystemResult<void> create_private_folders(const std::filesystem::path& path);

// Removes the entry itself: a link goes, never its target; a folder is refused.
SystemResult<void> remove_entry(const std::filesystem::path& path);

// A temporary name in `folder` for a file that will replace `name` there: hidden, unique per process and moment.
// Writers of one name in one process are serialised by their caller, so a process never races itself.
std::filesystem::path unique_temporary_name(const std::filesystem::path& folder, std::string_view name);

// Reads a small regular file whole. Refused without being opened for reading: a link, a folder, a FIFO or any
// other non-regular entry, and a file over `max_bytes` (one of exactly `max_bytes` is read). The buffer is
// sized once, so a caller that zeroes the result after use leaves no other copy behind.
struct SmallFileFault {
  enum class Reason { System, NotARegularFile, TooLarge };
  Reason reason = Reason::System;
  std::error_code error;  // Reason::System; ENOENT when there is no entry
};
std::expected<std::string, SmallFileFault> read_small_file(const std::filesystem::path& path, std::size_t max_bytes);

// The calling process's id, as file names and operation ids carry it.
std::uint32_t current_process_id();

}  // namespace vornai_vizez_desktop::platform
