#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_folders.hpp"

namespace vornai_vizez_desktop::context {

// The hosts of the meeting providers and the product's two web origins, read once at start and shared by both
// roles. An absent value matches nothing: that is how the Zoom sign-in host says "no separate host", and how the
// settings of an unusable file refuse every link, every handoff Origin and every cloud page.
struct ServiceSettings {
  std::optional<std::string> google_meet_host = "meet.google.com";
  std::optional<std::string> google_sign_in_host = "accounts.google.com";
  std::optional<std::string> zoom_host = "zoom.us";
  std::optional<std::string> zoom_sign_in_host;
  std::optional<std::string> teams_work_host = "teams.microsoft.com";
  std::optional<std::string> teams_personal_host = "teams.live.com";
  std::optional<std::string> microsoft_work_sign_in_host = "login.microsoftonline.com";
  std::optional<std::string> microsoft_personal_sign_in_host = "login.live.com";
  // Reserved names until the product's origins are named: an invented host might belong to a stranger, who would
  // then receive the user's pairing code or be allowed to hand in meeting drafts.
  std::optional<std::string> web_site_origin = "https://vornai.example";
  std::optional<std::string> cloud_web_origin = "https://app.vornai.example";

  // Nothing set: what a program whose settings file cannot be used runs with.
  static ServiceSettings closed() {
    return {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  }

  friend bool operator==(const ServiceSettings&, const ServiceSettings&) = default;
};

inline constexpr std::string_view kServiceSettingsFileName = "service-settings.json";
inline constexpr std::size_t kServiceSettingsMaxBytes = 4096;

// Lower-case ASCII letters, digits, "-" and ".", not empty, with no leading or trailing "." and no "..".
bool is_service_host(std::string_view host);
// "https://" and a service host, with no port, path or trailing "/".
bool is_service_origin(std::string_view origin);

// Why a settings file was refused: "line:column" of a JSON or record fault, the key whose value is not a host or
// origin, or "unreadable", "not_a_regular_file" or "too_large".
struct ServiceSettingsFault {
  std::string detail;
  friend bool operator==(const ServiceSettingsFault&, const ServiceSettingsFault&) = default;
};

std::expected<ServiceSettings, ServiceSettingsFault> parse_service_settings(std::string_view text);

// The file in the roaming data folder; no file gives the defaults. It is written by hand, never by the program.
std::filesystem::path service_settings_file(const platform::ApplicationFolders& folders);
std::expected<ServiceSettings, ServiceSettingsFault> read_service_settings(const std::filesystem::path& file);

}  // namespace vornai_vizez_desktop::context
