/*
 * Wraps Linux file calls so that a failure comes back as an error code taken from errno right
 * after the call. One group creates, renames and flushes files; the other moves bytes, with
 * copy_file_contents falling back from kernel copies to read_some and write_all. Flushing a file
 * does not flush its folder entry, so a new name needs sync_folder as well to survive a power
 * loss.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "platform/errno_code.hpp"

namespace vornai_vizez_desktop::platform {
namespace {

// The page size is asked for once; new and delete must both be given this same alignment.
std::align_val_t page_alignment() {
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return std::align_val_t(page);
}

}  // namespace

std::expected<UniqueFd, std::error_code> write_new_file_synced(const std::filesystem::path& path,
                                                               std::string_view content, mode_t mode) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return errno_failure();
  std::size_t written = 0;
  while (written < content.size()) {
    ssize_t n = ::write(fd.get(), content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_failure();
    written += static_cast<std::size_t>(n);
  }
  // A failure here or in the loop closes the descriptor but leaves the new file at `path`,
  // complete or in part.
  if (::fsync(fd.get()) != 0) return errno_failure();
  return fd;
}

std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return errno_failure();
  if (::fsync(fd.get()) != 0) return errno_failure();
  return {};
}

std::expected<void, std::error_code> rename_without_replacing(const std::filesystem::path& from,
                                                              const std::filesystem::path& to) {
  // The kernel checks and moves in one step, so nothing can appear at `to` in between.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) return errno_failure();
  return {};
}

std::expected<UniqueFd, std::error_code> create_new_file_at(int folder, const std::string& name, mode_t mode) {
  UniqueFd fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return errno_failure();
  return fd;
}

// The memory is not initialised, and `size` is kept as given, not rounded up to whole pages.
PageAlignedBuffer::PageAlignedBuffer(std::size_t size)
    : data_(static_cast<std::byte*>(::operator new(size, page_alignment()))), size_(size) {}

void PageAlignedBuffer::Release::operator()(std::byte* data) const noexcept {
  ::operator delete(data, page_alignment());
}

std::expected<std::size_t, std::error_code> read_some(int file, std::span<std::byte> buffer) {
  ssize_t n = ::read(file, buffer.data(), buffer.size());
  if (n < 0) return errno_failure();
  return static_cast<std::size_t>(n);
}

std::expected<std::size_t, std::error_code> read_some_uninterrupted(int file, std::span<std::byte> buffer) {
  for (;;) {
    ssize_t n = ::read(file, buffer.data(), buffer.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return errno_failure();
  }
}

std::expected<void, std::error_code> write_all(int file, std::span<const std::byte> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t n = ::write(file, bytes.data() + written, bytes.size() - written);
    // An interrupted write took nothing, so the position stays: of 10 bytes, a write of 4, an
    // interruption and a write of 6 move `written` from 4 to 4 to 10.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno_failure();
    // A write that takes nothing would loop for ever; the file system ran out of room without saying so.
    if (n == 0) return std::unexpected(std::error_code(ENOSPC, std::system_category()));
    written += static_cast<std::size_t>(n);
  }
  return {};
}

std::expected<std::uint64_t, std::error_code> copy_file_contents(int from, int to, std::span<std::byte> buffer) {
  // Large enough to keep the calls few, small enough that a kill never waits long on one.
  constexpr std::size_t kKernelPieceBytes = 8 * 1024 * 1024;
  std::uint64_t copied = 0;
  for (bool in_kernel = true;;) {
    if (in_kernel) {
      // Null offsets make the kernel use and advance both descriptors' own positions. A 20 MiB
      // file can thus come as 8, 8 and 4 MiB, then 0 for the end.
      ssize_t n = ::copy_file_range(from, nullptr, to, nullptr, kKernelPieceBytes, 0);
      if (n > 0) {
        copied += static_cast<std::uint64_t>(n);
        continue;
      }
      if (n == 0) return copied;
      // Across file systems, or where one of them cannot: both positions are where the kernel left them.
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno_failure();
      in_kernel = false;
    }
    // Goes on from where the kernel stopped, and `copied` keeps its count. `buffer` must not be
    // empty: a read of zero bytes gives 0, which would pass for the end of the file.
    auto read = read_some(from, buffer);
    if (!read) return std::unexpected(read.error());
    if (*read == 0) return copied;
    if (auto written = write_all(to, buffer.first(*read)); !written) return std::unexpected(written.error());
    copied += *read;
  }
}

std::expected<void, std::error_code> sync_file(int file) {
  if (::fsync(file) != 0) return errno_failure();
  return {};
}

std::expected<void, std::error_code> sync_file_system(int handle) {
  if (::syncfs(handle) != 0) return errno_failure();
  return {};
}

}  // namespace vornai_vizez_desktop::platform
