/*
 * Builds the settings from a small JSON text laid over the built-in defaults, and refuses the
 * whole text at the first fault. read_service_settings loads the file and hands its text to
 * parse_service_settings, which runs one reader for each known key. Each reader checks its value
 * with is_service_host or is_service_origin before storing it. Failures on either path come back
 * as a ServiceSettingsFault with a short detail, never as partly filled settings.
 */
#include "context/service_settings.hpp"

#include <cerrno>

#include "platform/link_safe_files.hpp"
#include "platform/strict_json.hpp"

namespace vornai_vizez_desktop::context {
namespace {

using platform::JsonField;
using platform::JsonResult;
using platform::JsonValue;

constexpr std::string_view kHttpsPrefix = "https://";

std::string position_text(const platform::JsonPosition& position) {
  return std::to_string(position.line) + ":" + std::to_string(position.column);
}

}  // namespace

bool is_service_host(std::string_view host) {
  // The empty test has to come first, since front() and back() need at least one character.
  if (host.empty() || host.front() == '.' || host.back() == '.' || host.find("..") != std::string_view::npos) {
    return false;
  }
  for (char c : host) {
    // Upper case is refused rather than folded. ":" and "/" are outside the set too, so
    // "zoom.us:443" fails at the colon and a port or path cannot slip in with the host.
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!allowed) return false;
  }
  return true;
}

bool is_service_origin(std::string_view origin) {
  return origin.starts_with(kHttpsPrefix) && is_service_host(origin.substr(kHttpsPrefix.size()));
}

std::expected<ServiceSettings, ServiceSettingsFault> parse_service_settings(std::string_view text) {
  auto root = platform::parse_json(text, {.max_bytes = kServiceSettingsMaxBytes});
  if (!root) return std::unexpected(ServiceSettingsFault{position_text(root.error().position)});

  // Starts from the defaults of the struct, so an optional key that the text leaves out keeps its
  // built-in value.
  ServiceSettings settings;
  // Set when a string was read but failed its check, which is how the fault below tells a bad host
  // from a JSON or record fault. "zoom_host": "Zoom.us" reports "zoom_host"; a value that
  // read_string refuses reports its position instead.
  std::string bad_key;
  // A string that passes `check`; `nullable` lets null stand for "none".
  auto value_of = [&bad_key](std::string_view key, std::optional<std::string>& target, bool (*check)(std::string_view),
                             bool nullable) {
    // The reader keeps references to bad_key and to a field of settings, so it must not be used
    // after this function returns. The key and the check are copied, because the parameters of
    // value_of are gone by the time the reader runs.
    return [&bad_key, key, &target, check, nullable](const JsonValue& value) -> JsonResult<void> {
      if (nullable && value.kind == JsonValue::Kind::Null) {
        target.reset();
        return {};
      }
      auto text = platform::read_string(value);
      if (!text) return std::unexpected(text.error());
      if (!check(*text)) {
        bad_key = key;
        return std::unexpected(platform::JsonError{value.end, "service_setting_invalid"});
      }
      target = std::move(*text);
      return {};
    };
  };
  const JsonField fields[] = {
      {"schema_version", true,
       [](const JsonValue& value) -> JsonResult<void> {
         // The version is checked and then dropped; no field of the settings keeps it.
         auto version = platform::read_u64(value, 1, 1);
         if (!version) return std::unexpected(version.error());
         return {};
       }},
      {"google_meet_host", false, value_of("google_meet_host", settings.google_meet_host, is_service_host, false)},
      {"google_sign_in_host", false,
       value_of("google_sign_in_host", settings.google_sign_in_host, is_service_host, false)},
      {"zoom_host", false, value_of("zoom_host", settings.zoom_host, is_service_host, false)},
      {"zoom_sign_in_host", false, value_of("zoom_sign_in_host", settings.zoom_sign_in_host, is_service_host, true)},
      {"teams_work_host", false, value_of("teams_work_host", settings.teams_work_host, is_service_host, false)},
      {"teams_personal_host", false,
       value_of("teams_personal_host", settings.teams_personal_host, is_service_host, false)},
      {"microsoft_work_sign_in_host", false,
       value_of("microsoft_work_sign_in_host", settings.microsoft_work_sign_in_host, is_service_host, false)},
      {"microsoft_personal_sign_in_host", false,
       value_of("microsoft_personal_sign_in_host", settings.microsoft_personal_sign_in_host, is_service_host,
                false)},
      {"web_site_origin", false, value_of("web_site_origin", settings.web_site_origin, is_service_origin, false)},
      {"cloud_web_origin", false, value_of("cloud_web_origin", settings.cloud_web_origin, is_service_origin, false)},
  };
  // Readers write into settings as they go, so a later fault can leave earlier fields changed.
  // Both returns below discard that half-filled object.
  if (auto read = platform::read_record(*root, fields, platform::UnknownKeys::Refuse); !read) {
    if (!bad_key.empty()) return std::unexpected(ServiceSettingsFault{bad_key});
    return std::unexpected(ServiceSettingsFault{position_text(read.error().position)});
  }
  return settings;
}

std::filesystem::path service_settings_file(const platform::ApplicationFolders& folders) {
  return folders.roaming_data / kServiceSettingsFileName;
}

std::expected<ServiceSettings, ServiceSettingsFault> read_service_settings(const std::filesystem::path& file) {
  auto text = platform::read_small_file(file, kServiceSettingsMaxBytes);
  // Each case returns, and a new reason must do so too: the dereference after the switch needs a
  // text that was really read.
  if (!text) {
    switch (text.error().reason) {
      case platform::SmallFileFault::Reason::System:
        // Only a missing file means "use the defaults". Any other system error is a fault, so a
        // file that exists but cannot be opened is not mistaken for an absent one.
        if (text.error().error == std::errc::no_such_file_or_directory) return ServiceSettings{};
        return std::unexpected(ServiceSettingsFault{"unreadable"});
      case platform::SmallFileFault::Reason::NotARegularFile:
        return std::unexpected(ServiceSettingsFault{"not_a_regular_file"});
      case platform::SmallFileFault::Reason::TooLarge:
        return std::unexpected(ServiceSettingsFault{"too_large"});
    }
  }
  return parse_service_settings(*text);
}

}  // namespace vornai_vizez_desktop::context
