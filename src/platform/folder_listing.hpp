#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/link_safe_files.hpp"

namespace vornai_vizez_desktop::platform {

// Every name in the folder behind a handle (an entry handle will do), "." and ".." left out, hidden names
// included, in the order the file system returns them. The folder is read through the handle, so a link put in
// place of its path meanwhile changes nothing.
SystemResult<std::vector<std::string>> list_folder_names(int folder);

// One folder's whole listing with the type each entry had when it was listed (Unknown where the file system does
// not say). The names share one buffer, so a listing costs a few allocations however many entries it holds.
class FolderListing {
 public:
  struct Entry {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    EntryType type = EntryType::Unknown;
    std::uint64_t leading_bytes = 0;  // the name's first 8 bytes, big-endian, zero-padded: orders like the name
  };

  std::span<const Entry> entries() const { return entries_; }
  // Orders the entries by the names' bytes (unsigned, a leading run of another name first).
  void sort_by_name();
  // NUL-terminated, so it can be handed to the system as it is.
  const char* name_text(const Entry& entry) const { return names_.data() + entry.offset; }
  std::string_view name(const Entry& entry) const { return {names_.data() + entry.offset, entry.length}; }

 private:
  friend SystemResult<void> list_folder(int, std::span<std::byte>, FolderListing&);
  std::string names_;
  std::vector<Entry> entries_;
};

// Fills `listing` with the folder behind `folder` (a handle opened for reading, or an entry handle), "." and
// ".." left out. `scratch` holds the raw listing between system calls; a large one lists a folder in few calls.
SystemResult<void> list_folder(int folder, std::span<std::byte> scratch, FolderListing& listing);

}  // namespace vornai_vizez_desktop::platform
