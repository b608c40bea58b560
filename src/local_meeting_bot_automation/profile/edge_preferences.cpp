#include <cerrno>
#include <cstddef>
#include <optional>
#include <span>

#include "local_meeting_bot_automation/profile/bot_profile.hpp"
#include "local_meeting_bot_automation/profile/profile_paths.hpp"
#include "platform/files.hpp"
#include "platform/link_safe_files.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

namespace fs = std::filesystem;
using platform::JsonValue;

std::unexpected<Error> unavailable() { return fail(std::string(kProfileUnavailable)); }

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

Result<void> write_initial_preferences(int folder) {
  auto file = platform::create_new_file_at(folder, std::string(kPreferencesName), platform::kPrivateFileMode);
  if (!file) return unavailable();
  auto bytes = std::as_bytes(std::span(kInitialPreferences.data(), kInitialPreferences.size()));
  if (!platform::write_all(file->get(), bytes) || !platform::sync_file(file->get())) return unavailable();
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
  if (!folder) return unavailable();
  auto entry = platform::open_entry_at(folder->get(), std::string(kPreferencesName));
  if (entry) {
    auto info = platform::read_entry_info(entry->get());
    if (!info || info->type != platform::EntryType::RegularFile) return unavailable();
  } else if (entry.error().value() == ENOENT) {
    TRY(write_initial_preferences(folder->get()));
  } else {
    return unavailable();
  }
  if (!has_blocked_media_defaults(preferences) || !has_history_saving_disabled(preferences)) return unavailable();
  TRY(restrict_to_current_user(preferences));
  return profile;
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
