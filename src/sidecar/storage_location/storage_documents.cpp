/*
 * Reads and writes the JSON records behind a data root move. Reading goes from a size-limited file
 * through a strict parse and typed fields to a version check and a check of the active root on
 * disk; the first step that fails decides the error. Writing builds an ordered record, turns it
 * into text and hands that to the document writer, so a path without a JSON form fails before the
 * disk is touched. The functions keep no state between calls.
 */
#include "sidecar/storage_location/storage_documents.hpp"

#include <nlohmann/json.hpp>

#include "platform/link_safe_files.hpp"
#include "platform/strict_json.hpp"
#include "sidecar/storage_location/checked_path.hpp"
#include "sidecar/storage_location/storage_document_writer.hpp"

namespace vornai_vizez_desktop::sidecar {
namespace {

using platform::JsonField;
using platform::JsonResult;
using platform::JsonValue;

// Reads the four values of a location document, from its object form or its array form.
class PreferenceFields {
 public:
  // Anything but an array goes through the field table, whose lambdas store straight into
  // `preference`. After an error some of its members may already be set, so the caller must drop
  // the whole object.
  JsonResult<void> read(const JsonValue& root) {
    if (root.kind == JsonValue::Kind::Array) return read_array(root);
    const JsonField fields[] = {
        {"schema_version", true, [this](const JsonValue& v) { return schema_version(v); }},
        {"active_root", true, [this](const JsonValue& v) { return active_root(v); }},
        {"previous_root", false, [this](const JsonValue& v) { return previous_root(v); }},
        {"updated_at_unix_ms", true, [this](const JsonValue& v) { return updated_at(v); }},
    };
    return platform::read_record(root, fields, platform::UnknownKeys::Skip);
  }

  StoragePreference preference;

 private:
  JsonResult<void> read_array(const JsonValue& root) {
    // Without names the position decides, so all four places must be filled: [1, "/data", null, 5]
    // has null where the object form may leave previous_root out. Too few elements are reported at
    // the end of the array, too many at the start of the fifth.
    if (root.items.size() < 4) return std::unexpected(platform::JsonError{root.end, "json_missing_element"});
    if (root.items.size() > 4) return std::unexpected(platform::JsonError{root.items[4].start, "json_extra_element"});
    if (auto read = schema_version(root.items[0]); !read) return read;
    if (auto read = active_root(root.items[1]); !read) return read;
    if (auto read = previous_root(root.items[2]); !read) return read;
    return updated_at(root.items[3]);
  }

  JsonResult<void> schema_version(const JsonValue& value) {
    // The upper bound keeps the cast below from losing bits: 256 would otherwise be stored as 0.
    // Version 2 passes here and is refused later, in read_storage_preference.
    auto number = platform::read_u64(value, 0, 255);
    if (!number) return std::unexpected(number.error());
    preference.schema_version = static_cast<std::uint8_t>(*number);
    return {};
  }
  JsonResult<void> active_root(const JsonValue& value) {
    auto text = platform::read_string(value);
    if (!text) return std::unexpected(text.error());
    preference.active_root = std::move(*text);
    return {};
  }
  JsonResult<void> previous_root(const JsonValue& value) {
    if (value.kind == JsonValue::Kind::Null) {
      preference.previous_root.reset();
      return {};
    }
    auto text = platform::read_string(value);
    if (!text) return std::unexpected(text.error());
    preference.previous_root = std::filesystem::path(std::move(*text));
    return {};
  }
  JsonResult<void> updated_at(const JsonValue& value) {
    auto number = platform::read_u64(value);
    if (!number) return std::unexpected(number.error());
    preference.updated_at_unix_ms = *number;
    return {};
  }
};

nlohmann::ordered_json path_value(const std::optional<std::filesystem::path>& path) {
  // A missing path becomes an explicit null, so its key is still written; previous_root reads that
  // null back as no path.
  if (!path) return nullptr;
  return path->native();
}

// Two-space indentation, ": " after each key, "}" alone on the last line. A path that is not UTF-8 has no JSON
// form: the strict error handler refuses it instead of writing replacement characters.
StorageResult<std::string> document_text(const nlohmann::ordered_json& record) {
  // The exception from dump ends here, because callers expect errors as values. Position 0:0 means
  // no place in a text: the fault lies in a value to be written, not in a document that was read.
  try {
    return record.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return std::unexpected(StorageError::document_invalid({0, 0}));
  }
}

}  // namespace

Result<StorageDocumentPaths> storage_document_paths(const platform::EnvironmentLookup& environment) {
  auto folders = platform::resolve_application_folders(environment);
  if (!folders) return fail("storage_configuration_unavailable");
  return StorageDocumentPaths{
      .location = folders->roaming_data / kStorageLocationFileName,
      .journal = folders->roaming_data / kStorageMigrationJournalFileName,
  };
}

StorageResult<std::optional<StoragePreference>> read_storage_preference(const std::filesystem::path& document) {
  auto content = platform::read_small_file(document, kStorageDocumentMaxBytes);
  if (!content) {
    const auto& fault = content.error();
    // Faults other than system errors concern the file itself and share one error without details;
    // system errors go on below and keep their kind.
    if (fault.reason != platform::SmallFileFault::Reason::System) {
      return std::unexpected(StorageError::preference_invalid());
    }
    // Only a missing file means that no preference was stored, which is a success with an empty
    // optional. Other system errors, such as a denied permission, must stay errors, or the caller
    // would take an unreadable preference for an absent one.
    if (fault.error == std::errc::no_such_file_or_directory) return std::optional<StoragePreference>{};
    return std::unexpected(StorageError::io(fault.error));
  }

  auto root = platform::parse_json(*content, {.max_bytes = kStorageDocumentMaxBytes, .max_depth = 128});
  if (!root) return std::unexpected(StorageError::document_invalid(root.error().position));
  PreferenceFields fields;
  if (auto read = fields.read(*root); !read)
    return std::unexpected(StorageError::document_invalid(read.error().position));
  // Checked after the fields, so a malformed document is reported with its position first. A
  // well-formed document of version 2 ends here, before its active root is looked up on disk.
  if (fields.preference.schema_version != 1) return std::unexpected(StorageError::preference_invalid());

  // The resolved directory replaces the path as written, and a root that does not resolve fails
  // the whole read.
  fields.preference.active_root = TRY(resolve_existing_directory(fields.preference.active_root));
  return std::optional<StoragePreference>(std::move(fields.preference));
}

StorageResult<void> check_previous_root(const StoragePreference& preference) {
  if (!preference.previous_root) return {};
  // Only success or failure matters here; the resolved path is dropped and the preference keeps
  // the path as written.
  TRY(resolve_existing_directory(*preference.previous_root));
  return {};
}

StorageResult<StoragePreference> write_storage_preference(const std::filesystem::path& document,
                                                          const std::filesystem::path& active_root,
                                                          const std::optional<std::filesystem::path>& previous_root,
                                                          const platform::Clock& clock) {
  // Neither path is checked here: an active root that does not resolve is written all the same and
  // refused by the next read. The record goes back to the caller only after the document is in
  // place, so it matches what was stored, including the time.
  StoragePreference preference{
      .schema_version = 1,
      .active_root = active_root,
      .previous_root = previous_root,
      .updated_at_unix_ms = storage_unix_ms(clock),
  };
  nlohmann::ordered_json record;
  // ordered_json keeps insertion order, so these lines fix the order of the keys in the file;
  // plain nlohmann::json would sort them by name.
  record["schema_version"] = preference.schema_version;
  record["active_root"] = preference.active_root.native();
  record["previous_root"] = path_value(preference.previous_root);
  record["updated_at_unix_ms"] = preference.updated_at_unix_ms;
  auto text = TRY(document_text(record));
  TRY(write_storage_document(document, text, clock));
  return preference;
}

// Each successful call replaces the whole journal, so the file shows the latest status and not a
// history. Mode, roots, counts and digest come from `plan`; the operation id, status and staging
// root come from the caller, and a repeated id ties the steps of one move together.
StorageResult<void> write_migration_journal(const std::filesystem::path& document, std::string_view operation_id,
                                            std::string_view status, const StoragePreview& plan,
                                            const std::optional<std::filesystem::path>& staging_root,
                                            const platform::Clock& clock) {
  StorageMigrationJournal journal{
      .schema_version = 1,
      .operation_id = std::string(operation_id),
      .status = std::string(status),
      .mode = plan.mode,
      .source_root = plan.source_root,
      .target_root = plan.target_root,
      .staging_root = staging_root,
      .file_count = plan.file_count,
      .source_bytes = plan.source_bytes,
      .inventory_sha256 = plan.inventory_sha256,
      .updated_at_unix_ms = storage_unix_ms(clock),
  };
  nlohmann::ordered_json record;
  record["schema_version"] = journal.schema_version;
  record["operation_id"] = journal.operation_id;
  record["status"] = journal.status;
  record["mode"] = std::string(storage_change_mode_wire(journal.mode));
  record["source_root"] = journal.source_root.native();
  record["target_root"] = journal.target_root.native();
  record["staging_root"] = path_value(journal.staging_root);
  record["file_count"] = journal.file_count;
  record["source_bytes"] = journal.source_bytes;
  record["inventory_sha256"] = journal.inventory_sha256;
  record["updated_at_unix_ms"] = journal.updated_at_unix_ms;
  auto text = TRY(document_text(record));
  return write_storage_document(document, text, clock);
}

}  // namespace vornai_vizez_desktop::sidecar
