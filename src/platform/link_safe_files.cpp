/*
 * Opens, inspects, creates and removes file system entries so that a check and the use after it
 * can concern the same inode. The usual path is an O_PATH handle from open_entry or open_entry_at,
 * its type from read_entry_info, then a descriptor for I/O from reopen_entry. read_small_file runs
 * that whole path, while open_folder_chain repeats the first two steps for each name. The
 * functions share no state: handles pass between them as arguments, and system failures come back
 * as error values.
 */
#include "platform/link_safe_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include "platform/errno_code.hpp"

namespace vornai_vizez_desktop::platform {
namespace {

// The type is a number within the S_IFMT bits, not a set of flags, so it is masked and compared
// whole. S_IFSOCK (0140000), for instance, contains the bits of both S_IFREG (0100000) and S_IFDIR
// (0040000).
EntryType entry_type(mode_t mode) {
  switch (mode & S_IFMT) {
    case S_IFDIR:
      return EntryType::Directory;
    case S_IFREG:
      return EntryType::RegularFile;
    case S_IFLNK:
      return EntryType::SymbolicLink;
    case S_IFIFO:
      return EntryType::Fifo;
    case S_IFSOCK:
      return EntryType::Socket;
    case S_IFCHR:
      return EntryType::CharacterDevice;
    case S_IFBLK:
      return EntryType::BlockDevice;
    default:
      return EntryType::Unknown;
  }
}

// The mask keeps the permission, setuid, setgid and sticky bits and drops the type: st_mode
// 0100644 gives mode 0644.
EntryInfo entry_info(const struct stat& status) {
  return EntryInfo{
      .type = entry_type(status.st_mode),
      .size = static_cast<std::uint64_t>(status.st_size),
      .mode = static_cast<std::uint32_t>(status.st_mode & 07777),
      .owner = status.st_uid,
      .device = status.st_dev,
      .inode = status.st_ino,
  };
}

// Opening this /proc link reaches the object the descriptor holds without looking its name up
// again, and readlink on it gives the object's path. "self" makes it valid only for descriptors of
// this process.
std::string handle_link(int handle) {
  return "/proc/self/fd/" + std::to_string(handle);
}

// O_PATH together with O_NOFOLLOW yields a handle on a link instead of an error. O_NOFOLLOW covers
// only the last component: links among the folders above are still followed, which is why
// open_folder_chain goes name by name.
constexpr int kEntryFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

SystemResult<UniqueFd> open_entry(const std::filesystem::path& path) {
  UniqueFd handle(::open(path.c_str(), kEntryFlags));
  if (!handle) return std::unexpected(errno_code());
  return handle;
}

// `name` must be a single component: with a slash in it, links in its earlier parts would be
// followed, and an absolute name would ignore `folder`.
SystemResult<UniqueFd> open_entry_at(int folder, const std::string& name) {
  UniqueFd handle(::openat(folder, name.c_str(), kEntryFlags));
  if (!handle) return std::unexpected(errno_code());
  return handle;
}

SystemResult<EntryInfo> read_entry_info(int handle) {
  struct stat status {};
  if (::fstat(handle, &status) != 0) return std::unexpected(errno_code());
  return entry_info(status);
}

SystemResult<OpenedFile> open_listed_file_at(int folder, const char* name) {
  // Opening by name skips the entry handle and its reopening through /proc, which cost more than reading a small
  // file. The folder handle proves the place; O_NOFOLLOW refuses a link and O_NONBLOCK a wait on a FIFO put there
  // since the listing. Only a device node swapped in between the listing and this call would be opened: that
  // takes CAP_MKNOD, or a hard link to a device node of one's own on the same file system.
  UniqueFd file(::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file) return std::unexpected(errno_code());
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return std::unexpected(errno_code());
  // A folder also opens with O_RDONLY, so this test on the open descriptor is what turns it away,
  // as it does a FIFO.
  if (!S_ISREG(status.st_mode)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  return OpenedFile{std::move(file), entry_info(status)};
}

SystemResult<UniqueFd> open_listed_folder_at(int folder, const char* name) {
  // O_DIRECTORY is checked before anything is opened, so no FIFO or device is ever opened here.
  UniqueFd handle(::openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!handle) return std::unexpected(errno_code());
  return handle;
}

// A dangling link is an error here (ENOENT), whereas open_entry succeeds on it.
SystemResult<EntryInfo> read_entry_info_following_links(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::unexpected(errno_code());
  return entry_info(status);
}

// Access rights are checked here, since the O_PATH open asked for none, so an entry that opened
// may still fail with EACCES. `flags` must not contain O_NOFOLLOW: the /proc name is itself a
// link.
SystemResult<UniqueFd> reopen_entry(int entry, int flags) {
  UniqueFd file(::open(handle_link(entry).c_str(), flags | O_CLOEXEC | O_NOCTTY));
  if (!file) return std::unexpected(errno_code());
  return file;
}

SystemResult<std::filesystem::path> path_of_handle(int handle) {
  std::string target(PATH_MAX, '\0');
  ssize_t length = ::readlink(handle_link(handle).c_str(), target.data(), target.size());
  if (length < 0) return std::unexpected(errno_code());
  // readlink cuts a long target silently, so a full buffer may mean a truncated path. With a
  // PATH_MAX of 4096, a length of 4095 is accepted and 4096 refused.
  if (static_cast<std::size_t>(length) >= target.size()) {
    return std::unexpected(std::make_error_code(std::errc::filename_too_long));
  }
  target.resize(static_cast<std::size_t>(length));
  return std::filesystem::path(std::move(target));
}

std::expected<UniqueFd, FolderChainFault> open_folder_chain(std::span<const std::string> names) {
  auto check_folder = [](int handle, std::size_t depth) -> std::expected<void, FolderChainFault> {
    auto info = read_entry_info(handle);
    if (!info)
      return std::unexpected(
          FolderChainFault{FolderChainFault::Reason::System, info.error(), depth, EntryType::Unknown});
    // A link opens without error under kEntryFlags, so this check is what stops the walk at one.
    // For {"srv", "a"} with "a" a link, the fault is NotAFolder with depth 2 and found
    // SymbolicLink.
    if (info->type != EntryType::Directory) {
      return std::unexpected(FolderChainFault{FolderChainFault::Reason::NotAFolder, {}, depth, info->type});
    }
    return {};
  };

  auto root = open_entry("/");
  if (!root)
    return std::unexpected(FolderChainFault{FolderChainFault::Reason::System, root.error(), 0, EntryType::Unknown});
  if (auto checked = check_folder(root->get(), 0); !checked) return std::unexpected(checked.error());
  UniqueFd current = std::move(*root);
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto next = open_entry_at(current.get(), names[i]);
    if (!next)
      return std::unexpected(
          FolderChainFault{FolderChainFault::Reason::System, next.error(), i + 1, EntryType::Unknown});
    if (auto checked = check_folder(next->get(), i + 1); !checked) return std::unexpected(checked.error());
    // The parent's handle is replaced only once the child is opened and checked, because openat
    // resolves the child against it.
    current = std::move(*next);
  }
  // With no names this is the handle on "/". It is an O_PATH handle: fit for openat and fstat, not
  // for listing the folder.
  return current;
}

SystemResult<void> create_private_folder_at(int folder, const std::string& name) {
  if (::mkdirat(folder, name.c_str(), kPrivateFolderMode) != 0) return std::unexpected(errno_code());
  return {};
}

SystemResult<void> create_private_folders(const std::filesystem::path& path) {
  std::filesystem::path prefix;
  for (const auto& part : path) {
    prefix /= part;
    // "/a/b" gives the prefixes "/", "/a" and "/a/b"; the root is skipped, as it is never created.
    if (prefix == prefix.root_path()) continue;
    // Accepting EEXIST also covers another process creating the folder first. Any other error ends
    // the loop and leaves the folders made so far.
    if (::mkdir(prefix.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) return std::unexpected(errno_code());
  }
  return {};
}

SystemResult<void> remove_entry(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(errno_code());
  return {};
}

// Only builds the name and creates nothing: "state" in process 812 at 5 ns gives
// ".state.812.5.tmp". A clock set before the epoch counts as 0.
std::filesystem::path unique_temporary_name(const std::filesystem::path& folder, std::string_view name) {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto nanoseconds = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  return folder / ("." + std::string(name) + "." + std::to_string(::getpid()) + "." + std::to_string(nanoseconds) +
                   ".tmp");
}

int read_only_flags() { return O_RDONLY; }
int read_only_nonblocking_flags() { return O_RDONLY | O_NONBLOCK; }

std::expected<std::string, SmallFileFault> read_small_file(const std::filesystem::path& path, std::size_t max_bytes) {
  auto system_fault = [](std::error_code error) {
    return std::unexpected(SmallFileFault{SmallFileFault::Reason::System, error});
  };
  auto entry = open_entry(path);
  if (!entry) return system_fault(entry.error());
  auto info = read_entry_info(entry->get());
  if (!info) return system_fault(info.error());
  if (info->type != EntryType::RegularFile)
    return std::unexpected(SmallFileFault{SmallFileFault::Reason::NotARegularFile, {}});
  // Refuses by the recorded size before the buffer is allocated; the count after the loop decides
  // for what was really read.
  if (info->size > max_bytes) return std::unexpected(SmallFileFault{SmallFileFault::Reason::TooLarge, {}});

  // Reopening through the entry handle reads the very inode that was checked, whatever the name points at now.
  auto file = reopen_entry(entry->get(), O_RDONLY | O_NONBLOCK);
  if (!file) return system_fault(file.error());

  // The extra byte reveals an overlong file: with max_bytes 100, a file of 100 bytes leaves one
  // byte free and ends in a read of 0, while one grown to 101 fills the buffer and is refused.
  std::string content(max_bytes + 1, '\0');
  std::size_t taken = 0;
  while (taken < content.size()) {
    ssize_t n = ::read(file->get(), content.data() + taken, content.size() - taken);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return system_fault(errno_code());
    if (n == 0) break;
    // A read may return less than asked, so the loop goes on until end of file or a full buffer.
    taken += static_cast<std::size_t>(n);
  }
  // The file may have grown since its size was read.
  if (taken > max_bytes) return std::unexpected(SmallFileFault{SmallFileFault::Reason::TooLarge, {}});
  // A file that shrank since the check is no fault: the result is what was read, possibly empty.
  content.resize(taken);
  return content;
}

// Asked of the system on each call, so a forked child reports its own id.
std::uint32_t current_process_id() {
  return static_cast<std::uint32_t>(::getpid());
}

}  // namespace vornai_vizez_desktop::platform
