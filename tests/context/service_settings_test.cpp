#include "context/service_settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/file_tree.hpp"
#include "support/service_hosts.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::context {
namespace {

namespace fs = std::filesystem;
using test_support::make_fifo;
using test_support::make_file;

std::string outcome(const std::expected<ServiceSettings, ServiceSettingsFault>& read) {
  return read ? "ok" : read.error().detail;
}

TEST(ServiceSettings, DefaultsToTheProvidersPublicHostsAndReservedProductOrigins) {
  const ServiceSettings defaults;
  EXPECT_EQ(defaults.google_meet_host, "meet.google.com");
  EXPECT_EQ(defaults.google_sign_in_host, "accounts.google.com");
  EXPECT_EQ(defaults.zoom_host, "zoom.us");
  EXPECT_EQ(defaults.zoom_sign_in_host, std::nullopt);
  EXPECT_EQ(defaults.teams_work_host, "teams.microsoft.com");
  EXPECT_EQ(defaults.teams_personal_host, "teams.live.com");
  EXPECT_EQ(defaults.microsoft_work_sign_in_host, "login.microsoftonline.com");
  EXPECT_EQ(defaults.microsoft_personal_sign_in_host, "login.live.com");
  for (const auto& origin : {defaults.web_site_origin, defaults.cloud_web_origin}) {
    ASSERT_TRUE(origin);
    EXPECT_TRUE(is_service_origin(*origin)) << *origin;
    EXPECT_TRUE(origin->ends_with(".example")) << *origin;
  }
  EXPECT_EQ(outcome(parse_service_settings(R"({"schema_version": 1})")), "ok");
  EXPECT_EQ(*parse_service_settings(R"({"schema_version": 1})"), defaults);
}

TEST(ServiceSettings, ReadsTheTestFileFromTheRoamingDataFolder) {
  test_support::TempFolder temp;
  const platform::ApplicationFolders folders{temp.path() / "local", temp.path() / "roaming", temp.path() / "web"};
  const fs::path file = service_settings_file(folders);
  EXPECT_EQ(file, temp.path() / "roaming" / "service-settings.json");

  // No file: the defaults.
  EXPECT_EQ(read_service_settings(file), ServiceSettings{});

  fs::create_directories(file.parent_path());
  make_file(file, std::string(test_support::kTestServiceSettingsFile));
  auto expected = test_support::test_service_settings();
  expected.web_site_origin = "https://www.vornai.localhost";
  expected.cloud_web_origin = "https://app.vornai.localhost";
  EXPECT_EQ(read_service_settings(file), expected);

  // One key set; the others keep their defaults, and null names no Zoom sign-in host.
  make_file(file, R"({"schema_version": 1, "zoom_host": "zoom.vornai.localhost", "zoom_sign_in_host": null})");
  ServiceSettings one_key;
  one_key.zoom_host = "zoom.vornai.localhost";
  EXPECT_EQ(read_service_settings(file), one_key);
}

TEST(ServiceSettings, RefusesAnInvalidFileNamingWhereOrWhichKey) {
  for (const auto& invalid : test_support::kInvalidServiceSettingsFiles) {
    EXPECT_EQ(outcome(parse_service_settings(invalid.text)), invalid.detail) << invalid.text;
  }
}

TEST(ServiceSettings, RefusesWhatIsNoSmallRegularFileWithoutWaiting) {
  test_support::TempFolder temp;
  const fs::path file = temp.path() / "service-settings.json";

  make_file(temp.path() / "target.json", R"({"schema_version": 1})");
  fs::create_symlink(temp.path() / "target.json", file);
  EXPECT_EQ(outcome(read_service_settings(file)), "not_a_regular_file");
  fs::remove(file);

  make_fifo(file);
  EXPECT_EQ(outcome(read_service_settings(file)), "not_a_regular_file");
  fs::remove(file);

  fs::create_directory(file);
  EXPECT_EQ(outcome(read_service_settings(file)), "not_a_regular_file");
  fs::remove(file);

  // 4,096 bytes are read; one more is refused unread.
  std::string padded = R"({"schema_version": 1})";
  padded.resize(kServiceSettingsMaxBytes, ' ');
  make_file(file, padded);
  EXPECT_EQ(outcome(read_service_settings(file)), "ok");
  make_file(file, padded + " ");
  EXPECT_EQ(outcome(read_service_settings(file)), "too_large");
}

TEST(ServiceSettings, TakesOnlyLowerCaseDnsHostsAndBareHttpsOrigins) {
  const std::pair<std::string_view, bool> hosts[] = {
      {"zoom.us", true},   {"a-b.c0.localhost", true}, {"x", true},         {"", false},      {".a", false},
      {"a.", false},       {"a..b", false},            {"Zoom.us", false},  {"a_b", false},   {"a b", false},
      {"a:443", false},    {"ä.de", false},
  };
  for (const auto& [host, valid] : hosts) EXPECT_EQ(is_service_host(host), valid) << host;
  const std::pair<std::string_view, bool> origins[] = {
      {"https://app.vornai.example", true}, {"https://app.vornai.example/", false}, {"http://app.vornai.example", false},
      {"https://", false},                  {"https://a/b", false},                  {"HTTPS://a", false},
  };
  for (const auto& [origin, valid] : origins) EXPECT_EQ(is_service_origin(origin), valid) << origin;
}

}  // namespace
}  // namespace vornai_vizez_desktop::context
