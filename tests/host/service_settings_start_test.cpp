/*
 * Checks what the program starts with for each state of its service settings file: absent, valid,
 * holding a bad value, or not parsable. One test writes each file under a temporary home folder,
 * reads it through a made-up environment and compares both the settings and the lines reported.
 */
#include "host/service_settings_start.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/file_tree.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::host {
namespace {

namespace fs = std::filesystem;

TEST(ServiceSettingsAtStart, NamesTheFaultOnceAndRunsClosedRatherThanOnTheDefaults) {
  test_support::TempFolder home;
  auto environment = [&home](std::string_view name) -> std::optional<std::string> {
    if (name == "HOME") return home.path().string();
    return std::nullopt;
  };
  const fs::path file = home.path() / ".config" / "ai.vorn.vizez" / "service-settings.json";
  struct Case {
    std::optional<std::string> content;  // none: no file
    std::string line;                    // empty: none written
    context::ServiceSettings settings;
  };
  // Differs from the defaults in one field, so the second case also shows that keys left out of
  // the file keep their default values.
  context::ServiceSettings zoom_override;
  zoom_override.zoom_host = "zoom.vornai.localhost";
  // A parse fault is named by line and column: in the last case, 1:22 is the closing brace after
  // the stray comma.
  const Case cases[] = {
      {std::nullopt, "", context::ServiceSettings{}},
      {R"({"schema_version": 1, "zoom_host": "zoom.vornai.localhost"})", "", zoom_override},
      {R"({"schema_version": 1, "zoom_host": "Zoom.vornai.localhost"})", "vornai_service_settings_invalid=zoom_host\n",
       context::ServiceSettings::closed()},
      {R"({"schema_version": 1,})", "vornai_service_settings_invalid=1:22\n", context::ServiceSettings::closed()},
  };
  for (const auto& c : cases) {
    // Clears the previous case's file; removing one that does not exist is no error.
    fs::remove(file);
    if (c.content) {
      fs::create_directories(file.parent_path());
      test_support::make_file(file, *c.content);
    }
    std::vector<std::string> lines;
    auto settings = read_service_settings_at_start(environment, [&lines](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(settings, c.settings) << c.content.value_or("no file");
    EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line});
  }

  // An unknown home folder is a fault and gives closed settings, whereas a missing file in a known
  // one gives the defaults.
  std::vector<std::string> lines;
  auto no_home = read_service_settings_at_start([](std::string_view) { return std::nullopt; },
                                                [&lines](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(no_home, context::ServiceSettings::closed());
  EXPECT_EQ(lines, std::vector<std::string>{"vornai_service_settings_invalid=unreadable\n"});
}

}  // namespace
}  // namespace vornai_vizez_desktop::host
