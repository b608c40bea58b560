#include "sidecar/storage_location/storage_change_apply.hpp"

#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/files.hpp"
#include "platform/link_safe_files.hpp"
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
  InventoryFileCopier copier(source_root.handle.get(), staging_folder, created);
  for (const auto& entry : inventory) {
    TRY(copier.copy_inventory_file(entry));
    copied_bytes = saturating_add(copied_bytes, entry.size);
  }
  // The copies went through folder handles; the rename below goes by path, which must still lead through real
  // folders only.
  TRY(resolve_existing_directory(staging));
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

InventoryFileCopier::InventoryFileCopier(int source_root, const CheckedFolder& staging, CreatedFolders& created)
    : source_root_(source_root), staging_(staging), created_(created) {}

std::vector<std::string_view> InventoryFileCopier::folder_names(const InventoryEntry& entry) {
  std::vector<std::string_view> names;
  std::string_view rest = entry.relative_path;
  for (auto slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
    if (slash != 0) names.push_back(rest.substr(0, slash));
    rest.remove_prefix(slash + 1);
  }
  return names;
}

std::size_t InventoryFileCopier::kept_depth(const std::vector<OpenFolder>& open,
                                            const std::vector<std::string_view>& names) {
  std::size_t depth = 0;
  while (depth < open.size() && depth < names.size() && open[depth].name == names[depth]) ++depth;
  return depth;
}

StorageResult<int> InventoryFileCopier::source_folder(const std::vector<std::string_view>& names) {
  source_folders_.resize(kept_depth(source_folders_, names));
  for (std::size_t i = source_folders_.size(); i < names.size(); ++i) {
    int above = source_folders_.empty() ? source_root_ : source_folders_.back().handle.get();
    std::string name(names[i]);
    auto next = platform::open_entry_at(above, name);
    if (!next) return io_failure(next.error());
    // A folder on the way that became a link or a file is another tree than the one inventoried.
    if (!is_directory_entry(next->get())) return std::unexpected(StorageError::source_changed());
    source_folders_.push_back({std::move(name), std::move(*next)});
  }
  return source_folders_.empty() ? source_root_ : source_folders_.back().handle.get();
}

StorageResult<int> InventoryFileCopier::destination_folder(const std::vector<std::string_view>& names) {
  destination_folders_.resize(kept_depth(destination_folders_, names));
  for (std::size_t i = destination_folders_.size(); i < names.size(); ++i) {
    int above = destination_folders_.empty() ? staging_.handle.get() : destination_folders_.back().handle.get();
    std::string name(names[i]);
    if (auto made = platform::create_private_folder_at(above, name)) {
      fs::path walked = staging_.path;
      for (std::size_t j = 0; j <= i; ++j) walked /= names[j];
      created_.push_back(std::move(walked));
    } else if (made.error() != std::errc::file_exists) {
      return io_failure(made.error());
    }
    auto next = platform::open_entry_at(above, name);
    if (!next) return io_failure(next.error());
    if (!is_directory_entry(next->get())) {
      return std::unexpected(StorageError::path_unsafe(storage_detail::kDirectoryChainChanged));
    }
    destination_folders_.push_back({std::move(name), std::move(*next)});
  }
  return destination_folders_.empty() ? staging_.handle.get() : destination_folders_.back().handle.get();
}

// The source file the inventory listed: opened by name through its folder's handle, which proves the place, never
// through a link; then it must be the very inode the inventory hashed.
StorageResult<platform::UniqueFd> InventoryFileCopier::open_source(int folder, const char* name,
                                                                   const InventoryEntry& entry) {
  auto same_file = [&entry](const platform::EntryInfo& info) {
    return info.type == EntryType::RegularFile && info.device == entry.identity.device &&
           info.inode == entry.identity.inode;
  };
  if (auto opened = platform::open_listed_file_at(folder, name)) {
    if (!same_file(opened->info)) return std::unexpected(StorageError::source_changed());
    return std::move(opened->file);
  }
  // Anything but a regular file there, or no entry at all: looked at the careful way, for its own error.
  auto file_entry = platform::open_entry_at(folder, name);
  if (!file_entry) return io_failure(file_entry.error());
  auto info = platform::read_entry_info(file_entry->get());
  if (!info) return io_failure(info.error());
  if (!same_file(*info)) return std::unexpected(StorageError::source_changed());
  auto file = platform::reopen_entry(file_entry->get(), platform::read_only_flags());
  if (!file) return io_failure(file.error());
  return std::move(*file);
}

StorageResult<void> InventoryFileCopier::copy_inventory_file(const InventoryEntry& entry) {
  const auto names = folder_names(entry);
  int from_folder = TRY(source_folder(names));
  int to_folder = TRY(destination_folder(names));
  const std::string name = entry.relative_path.substr(entry.relative_path.rfind('/') + 1);

  auto source = TRY(open_source(from_folder, name.c_str(), entry));
  auto target = platform::create_new_file_at(to_folder, name);
  if (!target) return io_failure(target.error());
  if (!buffer_) buffer_.emplace(kCopyChunkBytes);
  auto copied = platform::copy_file_contents(source.get(), target->get(), buffer_->bytes());
  if (!copied) return io_failure(copied.error());
  if (*copied != entry.size) return std::unexpected(StorageError::source_changed());

  // The copy is read back through the folder it was made in, while it is still open, and must be the very bytes
  // the inventory listed. The bytes the copy read are those it wrote, so this one digest also proves them.
  auto written = platform::open_listed_file_at(to_folder, name.c_str());
  if (!written) return io_failure(written.error());
  auto read_back = hasher_.hash(written->file.get(), written->info.size);
  if (!read_back) return io_failure(read_back.error());
  if (read_back->size != *copied || read_back->sha256 != entry.sha256) {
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
