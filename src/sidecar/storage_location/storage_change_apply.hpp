#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/error.hpp"
#include "platform/files.hpp"
#include "platform/sha256.hpp"
#include "platform/unique_fd.hpp"
#include "sidecar/storage_location/checked_path.hpp"
#include "sidecar/storage_location/source_inventory.hpp"
#include "sidecar/storage_location/storage_change_mode.hpp"
#include "sidecar/storage_location/storage_documents.hpp"
#include "sidecar/storage_location/storage_error.hpp"
#include "sidecar/storage_location/storage_preview.hpp"

namespace vornai_vizez_desktop::sidecar {

inline constexpr std::string_view kStagingFolderPrefix = ".vornai-migration-";
inline constexpr std::size_t kCopyChunkBytes = 131'072;

// What a carried-out move reports, and the reply of the apply command.
struct StorageChangeResult {
  std::filesystem::path active_root;
  std::filesystem::path previous_root;
  StorageChangeMode mode = StorageChangeMode::FutureOnly;
  std::uint64_t file_count = 0;
  std::uint64_t copied_bytes = 0;
  std::string inventory_sha256;
  bool source_retained_for_rollback = true;
  bool restart_required = true;
};

// The reply form: the fields as keys in field order. A path that is not UTF-8 has no JSON form.
Result<nlohmann::ordered_json> storage_change_result_json(const StorageChangeResult& result);

// Carries out `plan` after checking it again against the disk: "copy_and_switch" copies and verifies every file
// into a staging folder beside the target and renames it into place, "future_only" creates the empty target;
// then "storage-location.json" names the target, with the old root kept as the previous one. The old root is
// never written, and nothing made before a failing step is removed.
StorageResult<StorageChangeResult> apply_storage_location_change(const StoragePreview& plan,
                                                                 const std::filesystem::path& preference_path,
                                                                 const std::filesystem::path& journal_path,
                                                                 const std::filesystem::path& local_data_folder,
                                                                 const platform::Clock& clock);

// Folders a copy created, in the order it created them; each is flushed once all its entries exist.
using CreatedFolders = std::vector<std::filesystem::path>;

// Copies inventoried files, in the inventory's order, from the opened source root into the staging folder, and
// verifies each copy read back against the size and SHA-256 the inventory listed. The source is the very file the
// inventory hashed: another file put in its place since then is "storage_source_changed" before anything of it is
// written. Every folder on the way is opened name by name through handles, never through a link; the folders of
// the last file stay open on both sides, since the inventory's order keeps a folder's files together. The copies
// are not flushed here: the move flushes all of them at once.
class InventoryFileCopier {
 public:
  InventoryFileCopier(int source_root, const CheckedFolder& staging, CreatedFolders& created);
  StorageResult<void> copy_inventory_file(const InventoryEntry& entry);

 private:
  struct OpenFolder {
    std::string name;
    platform::UniqueFd handle;
  };
  static std::vector<std::string_view> folder_names(const InventoryEntry& entry);
  static std::size_t kept_depth(const std::vector<OpenFolder>& open, const std::vector<std::string_view>& names);
  StorageResult<int> source_folder(const std::vector<std::string_view>& names);
  StorageResult<int> destination_folder(const std::vector<std::string_view>& names);
  StorageResult<platform::UniqueFd> open_source(int folder, const char* name, const InventoryEntry& entry);

  int source_root_;
  const CheckedFolder& staging_;
  CreatedFolders& created_;
  std::vector<OpenFolder> source_folders_;
  std::vector<OpenFolder> destination_folders_;
  platform::FileHasher hasher_;
  std::optional<platform::PageAlignedBuffer> buffer_;
};

// Swaps the active and the previous root of "storage-location.json"; moves no data.
StorageResult<StoragePreference> rollback_storage_preference(const std::filesystem::path& preference_path,
                                                             const platform::Clock& clock);

}  // namespace vornai_vizez_desktop::sidecar
