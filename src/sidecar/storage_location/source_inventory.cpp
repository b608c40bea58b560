#include "sidecar/storage_location/source_inventory.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <span>

#include "platform/folder_listing.hpp"
#include "platform/link_safe_files.hpp"
#include "sidecar/storage_location/checked_path.hpp"

namespace vornai_vizez_desktop::sidecar {
namespace {

namespace fs = std::filesystem;
using platform::EntryType;

// Where a folder sits decides which of its entries are inventoried.
enum class FolderPlace { Root, RootCache, Below };

// Large enough that a folder of thousands of entries is listed in one system call.
constexpr std::size_t kListingScratchBytes = 262'144;

struct InventoryWalk {
  bool leave_out_host_folders = false;
  platform::FileHasher hasher;
  std::unique_ptr<std::byte[]> listing_scratch = std::make_unique<std::byte[]>(kListingScratchBytes);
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
bool left_out(const InventoryWalk& walk, FolderPlace place, std::string_view name) {
  if (place == FolderPlace::RootCache) return name != kCaptureFolderName;
  if (place == FolderPlace::Root && walk.leave_out_host_folders) {
    return name == kNativeTempFolderName || name == kLocalMeetingBotFolderName;
  }
  return false;
}

StorageResult<void> walk_inventory_directory(InventoryWalk& walk, int folder, const std::string& relative,
                                             FolderPlace place);

void add_entry(InventoryWalk& walk, std::string path, const platform::FileDigest& digest,
               const platform::EntryInfo& info) {
  walk.entries.emplace_back(std::move(path), digest.sha256, digest.size,
                            InventoryFileIdentity{info.device, info.inode});
}

// One entry looked at through a handle on the entry itself, whatever the listing said it was.
StorageResult<void> walk_entry_carefully(InventoryWalk& walk, int folder, const char* name, std::string path,
                                         bool root_cache) {
  auto entry = platform::open_entry_at(folder, name);
  // The cache stays behind; only a real folder of that name is looked into, for its capture folder.
  if (root_cache && !opened_real_folder(entry)) return {};
  if (!entry) return std::unexpected(StorageError::io(entry.error()));
  auto entry_info = platform::read_entry_info(entry->get());
  if (!entry_info) return std::unexpected(StorageError::io(entry_info.error()));

  if (entry_info->type == EntryType::SymbolicLink) {
    return std::unexpected(StorageError::path_unsafe(storage_detail::kInventoryContainsLink));
  }
  if (entry_info->type == EntryType::Directory) {
    return walk_inventory_directory(walk, entry->get(), path, root_cache ? FolderPlace::RootCache : FolderPlace::Below);
  }
  auto digest = TRY(hash_regular_entry(walk.hasher, entry->get()));
  add_entry(walk, std::move(path), digest, *entry_info);
  return {};
}

StorageResult<void> walk_inventory_directory(InventoryWalk& walk, int folder, const std::string& relative,
                                             FolderPlace place) {
  auto info = platform::read_entry_info(folder);
  if (!info) return std::unexpected(StorageError::io(info.error()));
  if (info->type != EntryType::Directory) {
    return std::unexpected(StorageError::path_unsafe(storage_detail::kInventoryDirectoryUnsafe));
  }
  // The whole listing is taken before any entry is looked at, then ordered by the names' bytes.
  platform::FolderListing listing;
  if (auto listed = platform::list_folder(folder, std::span(walk.listing_scratch.get(), kListingScratchBytes), listing);
      !listed) {
    return std::unexpected(StorageError::io(listed.error()));
  }
  listing.sort_by_name();

  for (const auto& listed : listing.entries()) {
    std::string_view name = listing.name(listed);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
      return std::unexpected(StorageError::path_unsafe(storage_detail::kInventoryEscapedRoot));
    }
    if (left_out(walk, place, name)) continue;
    const char* name_text = listing.name_text(listed);
    std::string path;
    path.reserve(relative.size() + 1 + name.size());
    if (!relative.empty()) path.append(relative).push_back('/');
    path.append(name);
    bool root_cache = place == FolderPlace::Root && name == kCacheFolderName;

    // What the listing says is only a hint: where opening by name finds anything else, the entry is looked at
    // the careful way, which gives every refusal its own error.
    if (listed.type == EntryType::RegularFile && !root_cache) {
      if (auto opened = platform::open_listed_file_at(folder, name_text)) {
        auto digest = walk.hasher.hash(opened->file.get(), opened->info.size);
        if (!digest) return std::unexpected(StorageError::io(digest.error()));
        add_entry(walk, std::move(path), *digest, opened->info);
        continue;
      }
    } else if (listed.type == EntryType::Directory) {
      if (auto opened = platform::open_listed_folder_at(folder, name_text)) {
        TRY(walk_inventory_directory(walk, opened->get(), path, root_cache ? FolderPlace::RootCache : FolderPlace::Below));
        continue;
      }
    }
    TRY(walk_entry_carefully(walk, folder, name_text, std::move(path), root_cache));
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
  TRY(walk_inventory_directory(walk, root.handle.get(), std::string(), FolderPlace::Root));
  // Each folder's names are walked in byte order, a folder's entries right after its name: the list comes out in
  // `inventory_path_less` order without a sort.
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
    std::string_view rest = entry.relative_path;
    for (auto slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
      digest.update(rest.substr(0, slash));
      digest.update("\\");
      rest.remove_prefix(slash + 1);
    }
    digest.update(rest);
    std::array<char, 9> size_field{};  // 0x00, then the size in little-endian order
    for (int i = 0; i < 8; ++i) size_field[1 + i] = static_cast<char>((entry.size >> (8 * i)) & 0xFF);
    digest.update(std::string_view(size_field.data(), size_field.size()));
    digest.update(entry.sha256.text());
    digest.update("\n");
  }
  return digest.finish_hex();
}

}  // namespace vornai_vizez_desktop::sidecar
