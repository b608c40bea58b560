#include "sidecar/storage_location/storage_change_apply.hpp"

#include <limits>
#include <memory>
#include <memory>
#include <optional>

#include "platform/files.hpp"
#include "platform/link_safe_files.hpp"
#include "platform/sha256.hpp"
#include "sidecar/storage_location/checked_path.hpp"
#include "sidecar/storage_location/storage_change_preview.hpp"
#include "sidecar/storage_location/storage_document_writer.hpp"

namespace vornai_vizez_desktop::sidecar {
namespace {

namespace fs = std::filesystem;
using platform::EntryType;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::unexpected<StorageError> io_failure(const std::error_code& error) {
  return std::unexpected(StorageError::io(error));
}

bool is_directory_entry(int entry) {
  auto info = platform::read_entry_info(entry);
  return info && info->type == EntryType::Directory;
}

// The source file the inventory listed, reached name by name from the opened root without following a link.
StorageResult<platform::UniqueFd> open_inventoried_source(int source_root, const InventoryEntry& entry) {
  std::optional<platform::UniqueFd> folder;
  auto parts = std::vector<fs::path>(entry.relative_path.begin(), entry.relative_path.end());
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto next = platform::open_entry_at(folder ? folder->get() : source_root, parts[i].native());
    if (!next) return io_failure(next.error());
    // A folder on the way that became a link or a file is another tree than the one inventoried.
    if (!is_directory_entry(next->get())) return std::unexpected(StorageError::source_changed());
    folder = std::move(*next);
  }
  auto file_entry = platform::open_entry_at(folder ? folder->get() : source_root, parts.back().native());
  if (!file_entry) return io_failure(file_entry.error());
  auto info = platform::read_entry_info(file_entry->get());
  if (!info) return io_failure(info.error());
  if (info->type != EntryType::RegularFile || info->device != entry.identity.device ||
      info->inode != entry.identity.inode) {
    return std::unexpected(StorageError::source_changed());
  }
  auto file = platform::reopen_entry(file_entry->get(), platform::read_only_flags());
  if (!file) return io_failure(file.error());
  return std::move(*file);
}

// The destination's folder inside the staging folder, created name by name from the staging folder's handle, so
// that a link put in its place is never followed.
StorageResult<platform::UniqueFd> open_destination_folder(const CheckedFolder& staging, const fs::path& relative,
                                                          CreatedFolders& created) {
  std::optional<platform::UniqueFd> folder;
  auto current = [&] { return folder ? folder->get() : staging.handle.get(); };
  fs::path walked = staging.path;
  for (const auto& part : relative) {
    walked /= part;
    auto made = platform::create_private_folder_at(current(), part.native());
    if (made) {
      created.push_back(walked);
    } else if (made.error() != std::errc::file_exists) {
      return io_failure(made.error());
    }
    auto next = platform::open_entry_at(current(), part.native());
    if (!next) return io_failure(next.error());
    if (!is_directory_entry(next->get())) {
      return std::unexpected(StorageError::path_unsafe(storage_detail::kDirectoryChainChanged));
    }
    folder = std::move(*next);
  }
  if (folder) return std::move(*folder);
  auto own = platform::open_entry(staging.path);
  if (!own) return io_failure(own.error());
  return std::move(*own);
}

// Flushes every folder the copy created, deepest first, then the staging folder itself, so that the tree is on
// the disk before it is renamed into place.
StorageResult<void> sync_copied_tree(const fs::path& staging, const CreatedFolders& created) {
  for (auto folder = created.rbegin(); folder != created.rend(); ++folder) {
    if (auto synced = platform::sync_folder(*folder); !synced) return io_failure(synced.error());
  }
  if (auto synced = platform::sync_folder(staging); !synced) return io_failure(synced.error());
  return {};
}

StorageResult<void> ensure_new_folder(const fs::path& path, CreatedFolders& created) {
  TRY(ensure_directory(path));
  created.push_back(path);
  return {};
}

StorageResult<void> sync_parent(const fs::path& parent) {
  if (auto synced = platform::sync_folder(parent); !synced) return io_failure(synced.error());
  return {};
}

StorageChangeResult change_result(const StoragePreview& plan, std::uint64_t copied_bytes) {
  StorageChangeResult result;
  result.active_root = plan.target_root;
  result.previous_root = plan.source_root;
  result.mode = plan.mode;
  result.file_count = plan.mode == StorageChangeMode::FutureOnly ? 0 : plan.file_count;
  result.copied_bytes = copied_bytes;
  result.inventory_sha256 = plan.inventory_sha256;
  return result;
}

StorageResult<std::uint64_t> copy_and_switch(const StoragePreview& plan, const fs::path& target_parent,
                                             const std::string& operation_id, const fs::path& preference_path,
                                             const fs::path& journal_path, const fs::path& local_data_folder,
                                             const platform::Clock& clock) {
  auto inventory = TRY(build_source_inventory(plan.source_root, local_data_folder));
  if (inventory_digest(inventory) != plan.inventory_sha256) return std::unexpected(StorageError::source_changed());

  const fs::path staging = target_parent / (std::string(kStagingFolderPrefix) + operation_id);
  TRY(ensure_directory(staging));
  TRY(write_migration_journal(journal_path, operation_id, kJournalCopying, plan, staging, clock));

  auto source_root = TRY(open_checked_directory(plan.source_root));
  // Opened before the first write: the flush below reports every write-back error since this open.
  auto staging_folder = TRY(open_checked_directory(staging));
  auto flush_handle = platform::open_listed_folder_at(staging_folder.handle.get(), ".");
  if (!flush_handle) return io_failure(flush_handle.error());
  CreatedFolders created;
  std::uint64_t copied_bytes = 0;
  for (const auto& entry : inventory) {
    TRY(copy_inventory_file(source_root.handle.get(), staging, entry, created));
    copied_bytes = saturating_add(copied_bytes, entry.size);
  }
  TRY(ensure_new_folder(staging / kCacheFolderName, created));
  // One flush of the staging folder's file system makes every copied file durable at once, as an fsync of each
  // would, at the cost of one journal commit instead of one per file: syncfs writes back and waits for every dirty
  // page and inode of that file system, and reports any write-back error there since the handle was opened, so
  // a copy that failed to reach the disk fails the move as its own fsync would have. Every copied file lives on
  // that file system, since the staging folder and all folders below it were made by this move. The folders are
  // still flushed one by one, in their order, before the rename.
  if (auto flushed = platform::sync_file_system(flush_handle->get()); !flushed) return io_failure(flushed.error());
  TRY(sync_copied_tree(staging, created));

  // Never over an existing folder: the plan refused one, so anything there now was put there since.
  if (auto renamed = platform::rename_without_replacing(staging, plan.target_root); !renamed) {
    return io_failure(renamed.error());
  }
  TRY(sync_parent(target_parent));
  TRY(write_storage_preference(preference_path, plan.target_root, plan.source_root, clock));
  // The location document names the new root: the change has happened, and a journal that still says
  // "COPYING" does not make it fail.
  (void)write_migration_journal(journal_path, operation_id, kJournalCommitted, plan, std::nullopt, clock);
  return copied_bytes;
}

StorageResult<void> switch_for_future_data(const StoragePreview& plan, const fs::path& target_parent,
                                           const std::string& operation_id, const fs::path& preference_path,
                                           const fs::path& journal_path, const platform::Clock& clock) {
  CreatedFolders created;
  TRY(ensure_directory(plan.target_root));
  TRY(ensure_new_folder(plan.target_root / kCacheFolderName, created));
  TRY(sync_copied_tree(plan.target_root, created));
  TRY(sync_parent(target_parent));
  TRY(write_migration_journal(journal_path, operation_id, kJournalSwitching, plan, std::nullopt, clock));
  TRY(write_storage_preference(preference_path, plan.target_root, plan.source_root, clock));
  (void)write_migration_journal(journal_path, operation_id, kJournalCommitted, plan, std::nullopt, clock);
  return {};
}

}  // namespace

Result<nlohmann::ordered_json> storage_change_result_json(const StorageChangeResult& result) {
  nlohmann::ordered_json reply;
  reply["active_root"] = TRY(storage_path_text(result.active_root));
  reply["previous_root"] = TRY(storage_path_text(result.previous_root));
  reply["mode"] = storage_change_mode_wire(result.mode);
  reply["file_count"] = result.file_count;
  reply["copied_bytes"] = result.copied_bytes;
  reply["inventory_sha256"] = result.inventory_sha256;
  reply["source_retained_for_rollback"] = result.source_retained_for_rollback;
  reply["restart_required"] = result.restart_required;
  return reply;
}

StorageResult<void> copy_inventory_file(int source_root, const fs::path& staging_folder, const InventoryEntry& entry,
                                        CreatedFolders& created) {
  const fs::path destination = staging_folder / entry.relative_path;
  const fs::path relative_parent = entry.relative_path.parent_path();
  auto staging = TRY(open_checked_directory(staging_folder));
  auto destination_folder = TRY(open_destination_folder(staging, relative_parent, created));
  TRY(resolve_existing_directory(destination.parent_path()));

  auto source = TRY(open_inventoried_source(source_root, entry));
  const std::string name = destination.filename().native();
  auto target = platform::create_new_file_at(destination_folder.get(), name);
  if (!target) return io_failure(target.error());
  auto buffer = std::make_unique<std::byte[]>(kCopyChunkBytes);
  platform::Sha256 digest;
  std::uint64_t count = 0;
  for (;;) {
    auto read = platform::read_some(source.get(), std::span(buffer.get(), kCopyChunkBytes));
    if (!read) return io_failure(read.error());
    if (*read == 0) break;
    std::span<const std::byte> piece(buffer.get(), *read);
    if (auto written = platform::write_all(target->get(), piece); !written) return io_failure(written.error());
    digest.update(piece);
    count = saturating_add(count, *read);
  }
  if (count != entry.size || digest.finish_hex() != entry.sha256) {
    return std::unexpected(StorageError::source_changed());
  }
  target->reset();

  // The copy is read back through the folder it was made in and must be the very bytes the inventory listed.
  auto written = platform::open_listed_file_at(destination_folder.get(), name.c_str());
  if (!written) return io_failure(written.error());
  platform::FileHasher hasher;
  auto read_back = hasher.hash(written->file.get(), written->info.size);
  if (!read_back) return io_failure(read_back.error());
  if (read_back->size != count || read_back->sha256 != entry.sha256) {
    return std::unexpected(StorageError::source_changed());
  }
  return {};
}

StorageResult<StorageChangeResult> apply_storage_location_change(const StoragePreview& plan,
                                                                 const fs::path& preference_path,
                                                                 const fs::path& journal_path,
                                                                 const fs::path& local_data_folder,
                                                                 const platform::Clock& clock) {
  const fs::path target_parent = plan.target_root.parent_path();
  if (!plan.target_root.has_relative_path() || target_parent.empty()) {
    return std::unexpected(StorageError::path_invalid(storage_detail::kTargetParentMissing));
  }
  auto fresh = TRY(preview_storage_location_change(plan.source_root, target_parent, plan.mode, local_data_folder));
  if (!same_storage_plan(fresh, plan)) return std::unexpected(StorageError::source_changed());

  const std::string operation_id = new_storage_operation_id(clock);
  std::uint64_t copied_bytes = 0;
  if (plan.mode == StorageChangeMode::CopyAndSwitch) {
    copied_bytes = TRY(copy_and_switch(plan, target_parent, operation_id, preference_path, journal_path,
                                       local_data_folder, clock));
  } else {
    TRY(switch_for_future_data(plan, target_parent, operation_id, preference_path, journal_path, clock));
  }
  return change_result(plan, copied_bytes);
}

StorageResult<StoragePreference> rollback_storage_preference(const fs::path& preference_path,
                                                             const platform::Clock& clock) {
  auto document = TRY(read_storage_preference(preference_path));
  if (!document || !document->previous_root) return std::unexpected(StorageError::preference_invalid());
  TRY(check_previous_root(*document));
  return write_storage_preference(preference_path, *document->previous_root, document->active_root, clock);
}

}  // namespace vornai_vizez_desktop::sidecar
