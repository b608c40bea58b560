#include "platform/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/errno_code.hpp"

namespace vornai_vizez_desktop::platform {
namespace {

EntryType listed_type(unsigned char type) {
  switch (type) {
    case DT_DIR:
      return EntryType::Directory;
    case DT_REG:
      return EntryType::RegularFile;
    case DT_LNK:
      return EntryType::SymbolicLink;
    case DT_FIFO:
      return EntryType::Fifo;
    case DT_SOCK:
      return EntryType::Socket;
    case DT_CHR:
      return EntryType::CharacterDevice;
    case DT_BLK:
      return EntryType::BlockDevice;
    default:
      return EntryType::Unknown;
  }
}

// Names hold no 0x00 byte, so the zero padding of a shorter name sorts it before every longer one it leads.
std::uint64_t leading_bytes(const char* name, std::size_t length) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i) key = (key << 8) | (i < length ? static_cast<unsigned char>(name[i]) : 0u);
  return key;
}

}  // namespace

void FolderListing::sort_by_name() {
  // Most names of a folder differ within their first 8 bytes, so most comparisons are one of two integers
  // instead of a call that compares the texts.
  std::sort(entries_.begin(), entries_.end(), [this](const Entry& a, const Entry& b) {
    if (a.leading_bytes != b.leading_bytes) return a.leading_bytes < b.leading_bytes;
    return name(a) < name(b);
  });
}

SystemResult<std::vector<std::string>> list_folder_names(int folder) {
  // An O_PATH handle cannot be read; "." opened relative to it is the same folder, opened for reading.
  UniqueFd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!readable) return errno_failure();
  std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(readable.get()), ::closedir);
  if (!stream) return errno_failure();
  readable.release();  // closedir closes it

  std::vector<std::string> names;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(stream.get());
    if (entry == nullptr) {
      if (errno != 0) return errno_failure();
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  return names;
}

SystemResult<void> list_folder(int folder, std::span<std::byte> scratch, FolderListing& listing) {
  listing.names_.clear();
  listing.entries_.clear();
  // The handle may be an O_PATH one, which cannot be read, or one whose position others share: a handle of its
  // own on "." reads the same folder from its start.
  UniqueFd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!readable) return errno_failure();
  for (;;) {
    long got = ::syscall(SYS_getdents64, readable.get(), scratch.data(), scratch.size());
    if (got < 0) return errno_failure();
    if (got == 0) return {};
    for (long at = 0; at < got;) {
      // On 64-bit Linux glibc's dirent64 is the record getdents64 writes; the kernel aligns each one.
      const auto* raw = reinterpret_cast<const dirent64*>(scratch.data() + at);
      at += raw->d_reclen;
      const char* name = raw->d_name;
      std::size_t length = std::strlen(name);
      if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.')) continue;
      listing.entries_.push_back({static_cast<std::uint32_t>(listing.names_.size()),
                                  static_cast<std::uint32_t>(length), listed_type(raw->d_type),
                                  leading_bytes(name, length)});
      listing.names_.append(name, length + 1);
    }
  }
}

}  // namespace vornai_vizez_desktop::platform
