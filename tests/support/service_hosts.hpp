/*
 * Supplies host names and settings texts to table-driven tests. A table can loop over both host
 * sets and expand each URL pattern with the settings in hand, skipping the cases that yield
 * nothing. The valid text and the settings built in code repeat the same eight hosts, so a change
 * to one must be made in the other. The invalid texts pair each input with the error detail
 * expected for it.
 */
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "context/service_settings.hpp"

namespace vornai_vizez_desktop::test_support {

// The hosts the tests serve their provider pages on; Chromium resolves every "*.localhost" name to loopback.
inline context::ServiceSettings test_service_settings() {
  // Only the eight hosts are assigned; the two origins and the schema version appear in the text
  // form alone, and anything else in the settings keeps its default.
  context::ServiceSettings settings;
  settings.google_meet_host = "meet.vornai.localhost";
  settings.google_sign_in_host = "accounts.vornai.localhost";
  settings.zoom_host = "zoom.vornai.localhost";
  settings.zoom_sign_in_host = "zoomsignin.vornai.localhost";
  settings.teams_work_host = "teams.vornai.localhost";
  settings.teams_personal_host = "teamslive.vornai.localhost";
  settings.microsoft_work_sign_in_host = "login.vornai.localhost";
  settings.microsoft_personal_sign_in_host = "loginlive.vornai.localhost";
  return settings;
}

// The same file as text, for tests that read it from disk.
inline constexpr std::string_view kTestServiceSettingsFile = R"({
  "schema_version": 1,
  "google_meet_host": "meet.vornai.localhost",
  "google_sign_in_host": "accounts.vornai.localhost",
  "zoom_host": "zoom.vornai.localhost",
  "zoom_sign_in_host": "zoomsignin.vornai.localhost",
  "teams_work_host": "teams.vornai.localhost",
  "teams_personal_host": "teamslive.vornai.localhost",
  "microsoft_work_sign_in_host": "login.vornai.localhost",
  "microsoft_personal_sign_in_host": "loginlive.vornai.localhost",
  "web_site_origin": "https://www.vornai.localhost",
  "cloud_web_origin": "https://app.vornai.localhost"
})";

// Both host sets a table runs under.
inline std::array<std::pair<std::string_view, context::ServiceSettings>, 2> default_and_test_hosts() {
  // The labels view string literals, so they stay valid after the array is copied or moved.
  return {{{"default hosts", context::ServiceSettings{}}, {"test hosts", test_service_settings()}}};
}

// A case's URL with "{meet}", "{accounts}", "{zoom}", "{zoomsignin}", "{teams}", "{teamslive}", "{login}" and
// "{loginlive}" replaced by the settings' hosts; nothing when it names a host the settings do not set, so that the
// case is skipped under them.
inline std::optional<std::string> with_hosts(std::string_view pattern, const context::ServiceSettings& settings) {
  // The closing brace is part of each name, so "{zoom}" does not match inside "{zoomsignin}", nor
  // "{teams}" inside "{teamslive}", and the order of the rows does not matter. The pointers refer
  // into `settings`, which outlives this call.
  const std::pair<std::string_view, const std::optional<std::string>*> names[] = {
      {"{meet}", &settings.google_meet_host},
      {"{accounts}", &settings.google_sign_in_host},
      {"{zoom}", &settings.zoom_host},
      {"{zoomsignin}", &settings.zoom_sign_in_host},
      {"{teams}", &settings.teams_work_host},
      {"{teamslive}", &settings.teams_personal_host},
      {"{login}", &settings.microsoft_work_sign_in_host},
      {"{loginlive}", &settings.microsoft_personal_sign_in_host},
  };
  std::string url(pattern);
  for (const auto& [name, host] : names) {
    for (std::size_t at = url.find(name); at != std::string::npos; at = url.find(name, at)) {
      // An unset host matters only once its placeholder is found, so a pattern that does not name
      // it still expands.
      if (!*host) return std::nullopt;
      url.replace(at, name.size(), **host);
      at += (*host)->size();
    }
  }
  // A pattern without placeholders comes back unchanged under any settings, and an unknown name in
  // braces is left as it is.
  return url;
}

}  // namespace vornai_vizez_desktop::test_support

namespace vornai_vizez_desktop::test_support {

// Settings files the program must refuse, with the detail it names.
struct InvalidServiceSettingsFile {
  std::string_view text;
  // Either "line:column" or the name of the field whose value is refused.
  std::string_view detail;
};
// The rows with a position fail on syntax, types or the set of keys, and the column, counted from
// 1, is that of the last character of the offending token. In the repeated "schema_version" row
// the second key fills columns 23 to 38, hence "1:38"; a missing version is noticed only at the
// closing brace, hence "1:24". The rows with a field name are well-formed JSON whose host or
// origin has a refused form, such as a capital letter, an empty label, a port or a trailing slash.
// Editing a text shifts its columns.
inline constexpr InvalidServiceSettingsFile kInvalidServiceSettingsFiles[] = {
    {"", "1:0"},
    {"{", "1:1"},
    {"[]", "1:1"},
    {R"({"schema_version": 1, "zoom_host": "zoom.us",)", "1:45"},
    {R"({"zoom_host": "zoom.us"})", "1:24"},
    {R"({"schema_version": 2})", "1:20"},
    {R"({"schema_version": "1"})", "1:22"},
    {R"({"schema_version": 1, "schema_version": 1})", "1:38"},
    {R"({"schema_version": 1, "zoom_host": "a.zoom.us", "zoom_host": "zoom.us"})", "1:59"},
    {R"({"schema_version": 1, "zoom_hosts": "zoom.us"})", "1:34"},
    {R"({"schema_version": 1, "zoom_host": 5})", "1:36"},
    {R"({"schema_version": 1, "zoom_host": null})", "1:39"},
    {R"({"schema_version": 1, "google_meet_host": "Meet.vornai.localhost"})", "google_meet_host"},
    {R"({"schema_version": 1, "zoom_host": "a..b"})", "zoom_host"},
    {R"({"schema_version": 1, "zoom_host": ".zoom.us"})", "zoom_host"},
    {R"({"schema_version": 1, "zoom_host": "zoom.us."})", "zoom_host"},
    {R"({"schema_version": 1, "zoom_host": ""})", "zoom_host"},
    {R"({"schema_version": 1, "zoom_host": "zoom.us:443"})", "zoom_host"},
    {R"({"schema_version": 1, "zoom_sign_in_host": "zoom_us"})", "zoom_sign_in_host"},
    {R"({"schema_version": 1, "teams_work_host": "t\u00e9ams.com"})", "teams_work_host"},
    {R"({"schema_version": 1, "cloud_web_origin": "https://app.vornai.localhost/"})", "cloud_web_origin"},
    {R"({"schema_version": 1, "cloud_web_origin": "http://app.vornai.localhost"})", "cloud_web_origin"},
    {R"({"schema_version": 1, "web_site_origin": "https://www.vornai.localhost:443"})", "web_site_origin"},
    {R"({"schema_version": 1, "web_site_origin": "www.vornai.localhost"})", "web_site_origin"},
};

}  // namespace vornai_vizez_desktop::test_support
