#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/unique_fd.hpp"

namespace vornai_vizez_desktop::platform {

// Creates `path` new (never through a link, never over an existing file), writes all of `content` and flushes it
// to the disk. The descriptor stays open for callers that replace before they close.
std::expected<UniqueFd, std::error_code> write_new_file_synced(const std::filesystem::path& path,
                                                               std::string_view content, mode_t mode = 0600);

// Flushes a folder's entries (a rename or a new file in it) to the disk.
std::expected<void, std::error_code> sync_folder(const std::filesystem::path& folder);

// Moves `from` to `to` in one step, refusing (EEXIST) when anything is at `to`: a plain rename would silently
// replace an empty folder there.
std::expected<void, std::error_code> rename_without_replacing(const std::filesystem::path& from,
                                                              const std::filesystem::path& to);

// Creates `name` inside an opened folder as a new file for writing only: an existing entry, a link included, is
// EEXIST and is left untouched.
std::expected<UniqueFd, std::error_code> create_new_file_at(int folder, const std::string& name,
                                                            mode_t mode = 0600);

// A buffer for reads and writes of whole pieces that starts on a page boundary. The kernel copies page-cache pages
// into it; where it started 16 bytes into a page, as a plain 128 KiB new[] does, that copy ran four times slower
// on AMD EPYC (loads falsely taken to hit the stores just made, 4 KiB apart), a third of a 1 GiB file's hashing.
class PageAlignedBuffer {
 public:
  explicit PageAlignedBuffer(std::size_t size);
  std::span<std::byte> bytes() const { return {data_.get(), size_}; }

 private:
  struct Release {
    void operator()(std::byte* data) const noexcept;
  };
  std::unique_ptr<std::byte[], Release> data_;
  std::size_t size_;
};

// One read of at most `buffer.size()` bytes; 0 at the end. Not retried on EINTR: the caller reports it.
std::expected<std::size_t, std::error_code> read_some(int file, std::span<std::byte> buffer);
// One read of at most `buffer.size()` bytes that repeats a read a signal interrupted: for readers that block until
// data or the end, such as a pipe's. 0 at the end.
std::expected<std::size_t, std::error_code> read_some_uninterrupted(int file, std::span<std::byte> buffer);
// Writes every byte, going on after short writes.
std::expected<void, std::error_code> write_all(int file, std::span<const std::byte> bytes);
// Copies `from` from its position to its end onto `to` at its position and gives the bytes copied. The kernel
// copies where the two file systems allow it (copy_file_range), sparing the bytes' trip through this process;
// elsewhere they go through `buffer`. Not retried on EINTR: the caller reports it.
std::expected<std::uint64_t, std::error_code> copy_file_contents(int from, int to, std::span<std::byte> buffer);
// Flushes an open file's contents to the disk.
std::expected<void, std::error_code> sync_file(int file);

// Flushes every file and folder of the file system that holds `handle`, and reports any write-back error on that
// file system since `handle` was opened: open it before the writes it is to cover.
std::expected<void, std::error_code> sync_file_system(int handle);

}  // namespace vornai_vizez_desktop::platform
