/*
 * Turns a data root and a chosen folder into a plan for the move, writing nothing to disk. Both
 * folders are resolved first, then the target is derived from the chosen one. Overlap and an
 * existing target are refused before the inventory, which reads and hashes the whole source. The
 * apply step runs the same preview again and goes on only if the two plans agree.
 */
#include "sidecar/storage_location/storage_change_preview.hpp"

#include <algorithm>
#include <limits>

#include "platform/free_space.hpp"
#include "platform/link_safe_files.hpp"
#include "platform/text.hpp"
#include "sidecar/storage_location/checked_path.hpp"
#include "sidecar/storage_location/source_inventory.hpp"

namespace vornai_vizez_desktop::sidecar {

namespace fs = std::filesystem;

std::uint64_t storage_required_bytes(StorageChangeMode mode, std::uint64_t source_bytes) {
  if (mode == StorageChangeMode::FutureOnly) return kStorageSpaceMargin;
  // The divisor takes over above 1280 MiB: a 100 MiB source needs 164 MiB, a 2000 MiB one 2100
  // MiB.
  std::uint64_t margin = std::max(source_bytes / kStorageMarginDivisor, kStorageSpaceMargin);
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Tested by subtraction, since a wrapped sum would be small and pass the space check.
  return source_bytes > kMax - margin ? kMax : source_bytes + margin;
}

fs::path storage_target_root(const fs::path& chosen_folder) {
  // Copied, because filename() returns a temporary. A path ending in a slash has an empty last
  // name and gets the folder name appended.
  auto name = chosen_folder.filename().native();
  // Twelve bytes that match the ASCII name ignoring case are that name: no other UTF-8 text can match.
  if (name.size() == kStorageTargetFolderName.size() &&
      platform::equals_ignoring_ascii_case(name, kStorageTargetFolderName)) {
    return chosen_folder;
  }
  return chosen_folder / kStorageTargetFolderName;
}

StorageResult<StoragePreview> preview_storage_location_change(const fs::path& data_root, const fs::path& chosen_folder,
                                                              StorageChangeMode mode, const fs::path& local_data_folder) {
  StoragePreview preview;
  preview.mode = mode;
  preview.source_root = TRY(resolve_existing_directory(data_root));
  auto chosen = TRY(resolve_existing_directory(chosen_folder));
  preview.target_root = storage_target_root(chosen);

  // Checked both ways: with source /data and chosen folder /data/x, the copy would land inside the
  // tree it is copied from.
  if (storage_path_starts_with(preview.source_root, preview.target_root) ||
      storage_path_starts_with(preview.target_root, preview.source_root)) {
    return std::unexpected(StorageError::path_invalid(storage_detail::kSourceAndTargetOverlap));
  }
  // Followed on purpose: a dangling link is no target, while a link to something that exists is one.
  if (platform::read_entry_info_following_links(preview.target_root)) {
    return std::unexpected(StorageError::destination_exists());
  }

  SourceInventory inventory;
  // For "future_only" the list stays empty, so file count and source bytes are 0 and the digest is
  // that of an empty list.
  if (mode == StorageChangeMode::CopyAndSwitch) {
    inventory = TRY(build_source_inventory(preview.source_root, local_data_folder));
  }
  preview.file_count = inventory.size();
  for (const auto& entry : inventory) {
    preview.source_bytes = preview.source_bytes > std::numeric_limits<std::uint64_t>::max() - entry.size
                               ? std::numeric_limits<std::uint64_t>::max()
                               : preview.source_bytes + entry.size;
  }
  preview.required_bytes = storage_required_bytes(mode, preview.source_bytes);

  // The chosen folder is checked again, and its free space read through the handle of the very folder checked.
  auto volume = TRY(open_checked_directory(chosen_folder));
  auto available = platform::available_space(volume.handle.get());
  if (!available) return std::unexpected(StorageError::io(available.error()));
  preview.available_bytes = *available;
  // Exactly the required amount is enough.
  if (preview.available_bytes < preview.required_bytes) {
    return std::unexpected(StorageError::space_insufficient(preview.required_bytes, preview.available_bytes));
  }
  // The copy builds its own inventory later and stops if its digest differs from this one.
  preview.inventory_sha256 = inventory_digest(inventory);
  return preview;
}

}  // namespace vornai_vizez_desktop::sidecar
