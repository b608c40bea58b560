#include "sidecar/storage_location/source_inventory.hpp"

#include <algorithm>
#include <array>

#include "platform/folder_listing.hpp"
#include "platform/link_safe_files.hpp"
#include "sidecar/storage_location/checked_path.hpp"

namespace vornai_vizez_desktop::sidecar {
namespace {

namespace fs = std::filesystem;
using platform::EntryType;

// Where a folder sits decides which of its entries are inventoried.
enum class FolderPlace { Root, RootCache, Below };

struct InventoryWalk {
  bool leave_out_host_folders = false;
  platform::FileHasher hasher;
  SourceInventory entries;
};

StorageResult<platform::FileDigest> hash_regular_entry(platform::FileHasher& hasher, int entry) {
  auto info = platform::read_entry_info(entry);
  if (!info) return std::unexpected(StorageError::io(info.error()));
  // A FIFO or device is refused here, before anything could wait on it.
  if (info->type != EntryType::RegularFile) {
    return std::unexpected(StorageError::path_unsafe(storage_detail::kRegularFileRequired));
  }
  auto file = platform::reopen_entry(entry, platform::read_only_nonblocking_flags());
  if (!file) return std::unexpected(StorageError::io(file.error()));
  auto digest = hasher.hash(file->get());
  if (!digest) return std::unexpected(StorageError::io(digest.error()));
  return std::move(*digest);
}

bool opened_real_folder(const platform::SystemResult<platform::UniqueFd>& entry) {
  if (!entry) return false;
  auto info = platform::read_entry_info(entry->get());
  return info && info->type == EntryType::Directory;
}

// Names the walk leaves out without looking at them.
bool left_out(const InventoryWalk& walk, FolderPlace place, const std::string& name) {
  if (place == FolderPlace::RootCache) return name != kCaptureFolderName;
  if (place == FolderPlace::Root && walk.leave_out_host_folders) {
    return name == kNativeTempFolderName || name == kLocalMeetingBotFolderName;
  }
  return false;
}

StorageResult<void> walk_inventory_directory(InventoryWalk& walk, int folder, const fs::path& relative,
                                             FolderPlace place) {
  auto info = platform::read_entry_info(folder);
  if (!info) return std::unexpected(StorageError::io(info.error()));
  if (info->type != EntryType::Directory) {
    return std::unexpected(StorageError::path_unsafe(storage_detail::kInventoryDirectoryUnsafe));
  }
  // The whole listing is taken before any entry is looked at, then ordered by the names' bytes.
  auto names = platform::list_folder_names(folder);
  if (!names) return std::unexpected(StorageError::io(names.error()));
  std::sort(names->begin(), names->end());

  for (const auto& name : *names) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
      return std::unexpected(StorageError::path_unsafe(storage_detail::kInventoryEscapedRoot));
    }
    if (left_out(walk, place, name)) continue;
    auto entry = platform::open_entry_at(folder, name);
    bool root_cache = place == FolderPlace::Root && name == kCacheFolderName;
    // The cache stays behind; only a real folder of that name is looked into, for its capture folder.
    if (root_cache && !opened_real_folder(entry)) continue;
    if (!entry) return std::unexpected(StorageError::io(entry.error()));
    auto entry_info = platform::read_entry_info(entry->get());
    if (!entry_info) return std::unexpected(StorageError::io(entry_info.error()));

    auto path = relative / name;
    if (entry_info->type == EntryType::SymbolicLink) {
      return std::unexpected(StorageError::path_unsafe(storage_detail::kInventoryContainsLink));
    }
    if (entry_info->type == EntryType::Directory) {
      TRY(walk_inventory_directory(walk, entry->get(), path, root_cache ? FolderPlace::RootCache : FolderPlace::Below));
      continue;
    }
    auto digest = TRY(hash_regular_entry(walk.hasher, entry->get()));
    walk.entries.push_back(InventoryEntry{std::move(path), std::move(digest.sha256), digest.size,
                                          {entry_info->device, entry_info->inode}});
  }
  return {};
}

}  // namespace

bool inventory_path_less(const fs::path& a, const fs::path& b) {
  // std::string orders by unsigned bytes, which is the UTF-8 code point order.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](const fs::path& x, const fs::path& y) { return x.native() < y.native(); });
}

StorageResult<SourceInventory> build_source_inventory(const fs::path& data_root, const fs::path& local_data_folder) {
  auto root = TRY(open_checked_directory(data_root));
  InventoryWalk walk;
  auto local = resolve_existing_directory(local_data_folder);
  walk.leave_out_host_folders = local && storage_paths_equal(*local, root.path);
  TRY(walk_inventory_directory(walk, root.handle.get(), fs::path(), FolderPlace::Root));
  std::sort(walk.entries.begin(), walk.entries.end(),
            [](const InventoryEntry& a, const InventoryEntry& b) { return inventory_path_less(a.relative_path, b.relative_path); });
  return std::move(walk.entries);
}

StorageResult<platform::FileDigest> hash_regular_file(const fs::path& path) {
  auto entry = platform::open_entry(path);
  if (!entry) return std::unexpected(StorageError::io(entry.error()));
  platform::FileHasher hasher;
  return hash_regular_entry(hasher, entry->get());
}

std::string inventory_digest(const SourceInventory& inventory) {
  platform::Sha256 digest;
  for (const auto& entry : inventory) {
    bool first = true;
    for (const auto& part : entry.relative_path) {
      if (!first) digest.update("\\");
      digest.update(part.native());
      first = false;
    }
    std::array<char, 9> size_field{};  // 0x00, then the size in little-endian order
    for (int i = 0; i < 8; ++i) size_field[1 + i] = static_cast<char>((entry.size >> (8 * i)) & 0xFF);
    digest.update(std::string_view(size_field.data(), size_field.size()));
    digest.update(entry.sha256);
    digest.update("\n");
  }
  return digest.finish_hex();
}

}  // namespace vornai_vizez_desktop::sidecar
