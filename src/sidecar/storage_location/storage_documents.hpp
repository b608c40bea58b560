#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_folders.hpp"
#include "platform/clock.hpp"
#include "platform/error.hpp"
#include "sidecar/storage_location/storage_change_mode.hpp"
#include "sidecar/storage_location/storage_error.hpp"
#include "sidecar/storage_location/storage_preview.hpp"

namespace vornai_vizez_desktop::sidecar {

inline constexpr std::string_view kStorageLocationFileName = "storage-location.json";
inline constexpr std::string_view kStorageMigrationJournalFileName = "storage-migration-journal.json";
inline constexpr std::size_t kStorageDocumentMaxBytes = 65'536;

// The statuses of the migration journal, in the order a move writes them.
inline constexpr std::string_view kJournalCopying = "COPYING";
inline constexpr std::string_view kJournalSwitching = "SWITCHING";
inline constexpr std::string_view kJournalCommitted = "COMMITTED";

// "storage-location.json": where the data root lives.
struct StoragePreference {
  std::uint8_t schema_version = 1;
  std::filesystem::path active_root;
  std::optional<std::filesystem::path> previous_root;  // as written; kept for a rollback
  std::uint64_t updated_at_unix_ms = 0;

  friend bool operator==(const StoragePreference&, const StoragePreference&) = default;
};

// "storage-migration-journal.json": the progress of one move. Written only; nothing reads it back.
struct StorageMigrationJournal {
  std::uint8_t schema_version = 1;
  std::string operation_id;
  std::string status;
  StorageChangeMode mode = StorageChangeMode::FutureOnly;
  std::filesystem::path source_root;
  std::filesystem::path target_root;
  std::optional<std::filesystem::path> staging_root;
  std::uint64_t file_count = 0;
  std::uint64_t source_bytes = 0;
  std::string inventory_sha256;
  std::uint64_t updated_at_unix_ms = 0;
};

struct StorageDocumentPaths {
  std::filesystem::path location;
  std::filesystem::path journal;
};

// Both documents in the roaming data folder; creates nothing. Fails with "storage_configuration_unavailable"
// when that folder cannot be known.
Result<StorageDocumentPaths> storage_document_paths(
    const platform::EnvironmentLookup& environment = platform::process_environment);

// Nothing when there is no document. The active root comes back checked and canonical; the previous root as
// written and unchecked, so that a folder kept for rollback that has since gone (deleted, its drive unplugged)
// never keeps the program from starting on its active root.
StorageResult<std::optional<StoragePreference>> read_storage_preference(const std::filesystem::path& document);

// Whether the recorded previous root still resolves; nothing to check without one. A rollback and the location
// view ask this before they offer or use it.
StorageResult<void> check_previous_root(const StoragePreference& preference);

// Both writers put the current time in the record and write it indented by two spaces with a final line feed,
// through the storage document writer. A path that is not UTF-8 cannot be written: "storage_document_invalid:0:0".
StorageResult<StoragePreference> write_storage_preference(const std::filesystem::path& document,
                                                          const std::filesystem::path& active_root,
                                                          const std::optional<std::filesystem::path>& previous_root,
                                                          const platform::Clock& clock = platform::system_clock());

StorageResult<void> write_migration_journal(const std::filesystem::path& document, std::string_view operation_id,
                                            std::string_view status, const StoragePreview& plan,
                                            const std::optional<std::filesystem::path>& staging_root,
                                            const platform::Clock& clock = platform::system_clock());

}  // namespace vornai_vizez_desktop::sidecar
