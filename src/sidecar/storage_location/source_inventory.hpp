#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/sha256.hpp"
#include "sidecar/storage_location/storage_error.hpp"

namespace vornai_vizez_desktop::sidecar {

// Which file an entry was read from, so that the copy can refuse a file swapped in under the same name.
struct InventoryFileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// One file of a data root, as the move copies and verifies it.
struct InventoryEntry {
  // Its names joined with "/", never empty, no name "." or "..". Kept as text: a path object would build a list of
  // its parts for every entry, a cost that outweighed hashing a small file.
  std::string relative_path;
  platform::Sha256Hex sha256;
  std::uint64_t size = 0;               // the bytes read while hashing
  InventoryFileIdentity identity;

  // What the entry holds; where it was found is not part of it.
  friend bool operator==(const InventoryEntry& a, const InventoryEntry& b) {
    return a.relative_path == b.relative_path && a.sha256 == b.sha256 && a.size == b.size;
  }
};

using SourceInventory = std::vector<InventoryEntry>;

// Top-level entries of a data root that never move with it: the local core's "cache" (session token, caches),
// except its "capture" folder, where recordings left by a crash wait for recovery; and, when the data root is the
// local data folder itself, the host's own "native-temp" and "local-meeting-bot" (the bot's browser profile with
// its sign-in cookies and the session ledger), which belong to this installation and not to the data.
inline constexpr std::string_view kCacheFolderName = "cache";
inline constexpr std::string_view kCaptureFolderName = "capture";
inline constexpr std::string_view kNativeTempFolderName = "native-temp";
inline constexpr std::string_view kLocalMeetingBotFolderName = "local-meeting-bot";

// Every file under the checked data root with its size and SHA-256, sorted part by part by the names' bytes
// (so "a/b" before "a.txt", "B.txt" before "a.txt"). A link anywhere, or a FIFO, socket or device, fails the
// whole inventory; no partial list survives. `local_data_folder` is the application's local data folder.
StorageResult<SourceInventory> build_source_inventory(const std::filesystem::path& data_root,
                                                      const std::filesystem::path& local_data_folder);

// Size and SHA-256 of the regular file at `path`, whose last part is not followed if it is a link.
StorageResult<platform::FileDigest> hash_regular_file(const std::filesystem::path& path);

// SHA-256 over each entry's path (its names joined by one 0x5C byte), 0x00, its size as 8 little-endian bytes,
// its 64 digest characters and 0x0A, in list order.
std::string inventory_digest(const SourceInventory& inventory);

// Part by part, each by its bytes; a path whose parts lead another's comes first.
bool inventory_path_less(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace vornai_vizez_desktop::sidecar
