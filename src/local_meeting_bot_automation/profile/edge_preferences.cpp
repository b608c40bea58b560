#include <cerrno>
#include <cstddef>
#include <optional>

#include "local_meeting_bot_automation/profile/bot_profile.hpp"
#include "local_meeting_bot_automation/profile/profile_paths.hpp"
#include "platform/access_lists.hpp"
#include "platform/file_replace.hpp"
#include "platform/files.hpp"
#include "platform/link_safe_files.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

namespace fs = std::filesystem;
using platform::JsonValue;

// The first member of that name; repeated keys were refused before anything is looked up.
const JsonValue* member(const JsonValue* object, std::string_view key) {
  if (object == nullptr || object->kind != JsonValue::Kind::Object) return nullptr;
  for (const auto& entry : object->members)
    if (entry.key == key) return &entry.value;
  return nullptr;
}

const JsonValue* path_of(const JsonValue& root, std::initializer_list<std::string_view> keys) {
  const JsonValue* value = &root;
  for (auto key : keys) value = member(value, key);
  return value;
}

bool is_integer(const JsonValue* value, std::uint64_t expected) {
  return value != nullptr && value->kind == JsonValue::Kind::Unsigned && value->unsigned_value == expected;
}

// One read and one parse of the whole file. A repeated key fails it: the browser and this check could otherwise
// each take a different one of the values.
std::optional<JsonValue> read_preferences(const fs::path& path) {
  auto text = platform::read_small_file(path, kPreferencesLimit);
  if (!text) return std::nullopt;
  auto parsed = platform::parse_json(*text, {.max_bytes = kPreferencesLimit, .max_depth = 128});
  if (!parsed || !platform::refuse_repeated_keys(*parsed)) return std::nullopt;
  return std::move(*parsed);
}

// A file of ours that holds no JSON at all: empty, or cut short by a failed write or a crash. Nothing the user or
// the browser chose is in it, and refusing it would block every later start until someone deleted it. A file that
// parses stays as it is, whatever it says.
bool is_unfinished_preferences(const platform::EntryInfo& info, const fs::path& preferences) {
  if (info.owner != platform::effective_user_id()) return false;
  auto text = platform::read_small_file(preferences, kPreferencesLimit);
  if (!text) return false;
  auto parsed = platform::parse_json(*text, {.max_bytes = kPreferencesLimit, .max_depth = 128});
  return !parsed && parsed.error().reason == "json_syntax_error";
}

// The fixed content is written whole and flushed beside `preferences`, and only then takes its name, so that no
// start ever finds a write of ours half done. Without `replace` the name must still be free.
Result<void> put_initial_preferences(const fs::path& preferences, bool replace) {
  const fs::path written = platform::unique_temporary_name(preferences.parent_path(), kPreferencesName);
  bool placed = platform::write_new_file_synced(written, kInitialPreferences, platform::kPrivateFileMode).has_value();
  if (placed && replace) {
    placed = platform::replace_file_atomically(written, preferences).has_value();
  } else if (placed) {
    placed = platform::rename_without_replacing(written, preferences).has_value();
    // The new name is the commit; a failed flush of the folder only weakens it across a power loss.
    if (placed) (void)platform::sync_folder(preferences.parent_path());
  }
  if (!placed) {
    (void)platform::remove_entry(written);
    return refuse(kProfileUnavailable);
  }
  return {};
}

}  // namespace

bool media_exceptions_all_blocked(const JsonValue& root, std::string_view kind) {
  const JsonValue* exceptions = path_of(root, {"profile", "content_settings", "exceptions", kind});
  if (exceptions == nullptr) return true;
  if (exceptions->kind != JsonValue::Kind::Object) return false;
  for (const auto& site : exceptions->members)
    if (!is_integer(member(&site.value, "setting"), 2)) return false;
  return true;
}

bool has_blocked_media_defaults(const fs::path& preferences) {
  auto root = read_preferences(preferences);
  if (!root) return false;
  const JsonValue* defaults = path_of(*root, {"profile", "default_content_setting_values"});
  if (!is_integer(member(defaults, "media_stream_mic"), 2) || !is_integer(member(defaults, "media_stream_camera"), 2))
    return false;
  return media_exceptions_all_blocked(*root, "media_stream_mic") &&
         media_exceptions_all_blocked(*root, "media_stream_camera");
}

bool has_history_saving_disabled(const fs::path& preferences) {
  auto root = read_preferences(preferences);
  if (!root) return false;
  const JsonValue* saving_disabled = path_of(*root, {"history", "saving_disabled"});
  return saving_disabled != nullptr && saving_disabled->kind == JsonValue::Kind::Boolean && saving_disabled->boolean;
}

Result<fs::path> prepare_edge_preferences(const platform::EnvironmentLookup& environment) {
  fs::path root = TRY(ensure_meeting_bot_profile_root(environment));
  fs::path profile = root / kEdgeProfileName;
  TRY(ensure_private_directory(profile));
  TRY(restrict_to_current_user(profile));
  fs::path user_profile = profile / kDefaultProfileName;
  TRY(ensure_private_directory(user_profile));
  TRY(restrict_to_current_user(user_profile));

  fs::path preferences = user_profile / kPreferencesName;
  auto folder = open_folder_path(user_profile);
  if (!folder) return refuse(kProfileUnavailable);
  auto entry = platform::open_entry_at(folder->get(), std::string(kPreferencesName));
  if (entry) {
    auto info = platform::read_entry_info(entry->get());
    if (!info || info->type != platform::EntryType::RegularFile) return refuse(kProfileUnavailable);
    if (is_unfinished_preferences(*info, preferences)) TRY(put_initial_preferences(preferences, true));
  } else if (entry.error().value() == ENOENT) {
    TRY(put_initial_preferences(preferences, false));
  } else {
    return refuse(kProfileUnavailable);
  }
  if (!has_blocked_media_defaults(preferences) || !has_history_saving_disabled(preferences))
    return refuse(kProfileUnavailable);
  TRY(restrict_to_current_user(preferences));
  return profile;
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
