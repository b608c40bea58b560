/*
 * Checks the commands that open a cloud page in the browser or start a sound settings program,
 * without opening or starting anything. Each test hands a recording launcher to call, which builds
 * the routes around it, dispatches one command by name and returns the reply. The test then
 * compares that reply with what the launcher recorded, so a refused command must show both its
 * error text and an empty record. A new launcher for each case keeps the records of one case out
 * of the next.
 */
#include "host/outside_pages/outside_pages.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vornai_vizez_desktop::host {
namespace {

// Records what would have been opened or started; failures are switched on per case.
class RecordingLauncher final : public DesktopLauncher {
 public:
  // The address is recorded before the failure is answered, so a failed attempt still shows in
  // opened, while an empty list means that the command never got this far.
  Result<void> open_uri(std::string_view uri) override {
    opened.emplace_back(uri);
    if (fail_open) return fail("uri_handler_unavailable");
    return {};
  }
  bool program_installed(std::string_view program) const override { return installed.contains(std::string(program)); }
  // Joins the program and its arguments with single blanks, so "gnome-control-center" with the
  // argument "sound" is recorded as "gnome-control-center sound". As in open_uri, a failed start
  // is recorded too.
  Result<void> start_program(std::string_view program, std::span<const std::string_view> arguments) override {
    std::string line(program);
    for (auto argument : arguments) line += " " + std::string(argument);
    started.push_back(line);
    if (fail_start) return fail("program_start_failed");
    return {};
  }
  std::string current_desktop() const override { return desktop; }

  std::vector<std::string> opened;
  std::vector<std::string> started;
  std::set<std::string> installed;
  std::string desktop;
  bool fail_open = false;
  bool fail_start = false;
};

// Both fields keep their defaults when no reply came. resolved_null also stays false when a
// command resolves with a value other than null, so a test for it checks the value as well as the
// success.
struct Answer {
  bool resolved_null = false;
  std::string rejection;
};

// Runs one command from the window "main" and returns its reply. The reply callbacks write into a
// local by reference, so the command has to answer before this function returns. Passing
// std::nullopt as the origin stands for a program without a cloud origin; leaving it out gives the
// example origin.
Answer call(DesktopLauncher& launcher, const std::string& name, nlohmann::json arguments,
            std::optional<std::string> origin = "https://cloud.example") {
  auto routes = outside_page_command_routes(launcher, std::move(origin));
  shell::StateRegistry states;
  platform::TaskRuntime runtime;
  CommandHost host{states, runtime};
  Answer answer;
  CommandCall command{name, std::move(arguments), "main",
                      CommandReply([&](nlohmann::json v) { answer.resolved_null = v.is_null(); },
                                   [&](std::string t) { answer.rejection = std::move(t); })};
  // True is expected for rejected commands as well: a rejection travels through the reply, not
  // through this result.
  EXPECT_TRUE(dispatch_command(routes, std::move(command), host));
  return answer;
}

TEST(ManagedCloudVerification, OpensTheVerifyPageOnlyForAWellFormedCode) {
  struct Case {
    std::string code;
    bool accepted;
  };
  // Most refused codes break one rule at a time, so a failing row points at the rule that was
  // lost. The non-ASCII row has 11 characters but 12 bytes, and the last row starts with a valid
  // code, which must not let an extra query parameter through.
  const std::vector<Case> cases = {
      {"ABCDE-23456", true},
      {"ZZZZZ-99999", true},
      {"HJKMN-PQRST", true},
      {"abcde-23456", false},    // lower case
      {"ABCDe-23456", false},    // one lower-case letter
      {"ABCDE-2345O", false},    // the letter O
      {"ABCDE-2345I", false},    // the letter I
      {"ABCDE-23450", false},    // the digit 0
      {"ABCDE-23451", false},    // the digit 1
      {"ABCDE23456", false},     // no hyphen, 10 characters
      {"ABCDE_23456", false},    // another separator
      {"ABCD-E23456", false},    // hyphen at another place
      {"ABCDE-234567", false},   // 12 characters
      {"ABCDE-2345", false},     // 10 characters
      {" ABCDE-23456", false},   // surrounding blank
      {"ABCDE-23456 ", false},
      {"ABCDE-2345\xC3\x84", false},  // non-ASCII
      {"", false},
      {"ABCDE-23456&x=1", false},
  };
  for (const auto& c : cases) {
    RecordingLauncher launcher;
    auto answer = call(launcher, "open_managed_cloud_verification", {{"userCode", c.code}});
    if (c.accepted) {
      EXPECT_TRUE(answer.resolved_null) << c.code;
      // Comparing the whole list also catches a page that is opened twice.
      EXPECT_EQ(launcher.opened, std::vector<std::string>{"https://cloud.example/desktop/verify?user_code=" + c.code})
          << c.code;
    } else {
      EXPECT_EQ(answer.rejection, "managed_cloud_verification_invalid_code") << c.code;
      EXPECT_TRUE(launcher.opened.empty()) << c.code;
    }
  }
}

// Runs each command twice, once with a working launcher to pin the address and once with a failing
// one to pin the error.
TEST(ManagedCloudPages, ABrowserThatCannotBeStartedIsTheCommandsOwnError) {
  struct Case {
    std::string command;
    nlohmann::json arguments;
    std::string address;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"open_managed_cloud_verification", {{"userCode", "ABCDE-23456"}},
       "https://cloud.example/desktop/verify?user_code=ABCDE-23456", "managed_cloud_verification_browser_unavailable"},
      {"open_managed_cloud_storage_settings", nlohmann::json::object(), "https://cloud.example/?desktop_storage=1",
       "managed_cloud_storage_settings_browser_unavailable"},
  };
  for (const auto& c : cases) {
    RecordingLauncher works;
    EXPECT_TRUE(call(works, c.command, c.arguments).resolved_null) << c.command;
    EXPECT_EQ(works.opened, std::vector<std::string>{c.address});
    RecordingLauncher broken;
    // The launcher now fails with "uri_handler_unavailable", which must not reach the page: each
    // command answers with its own error instead.
    broken.fail_open = true;
    EXPECT_EQ(call(broken, c.command, c.arguments).rejection, c.error);
  }
}

// Argument errors are told apart from a malformed code: they carry the "invalid args" text, not
// managed_cloud_verification_invalid_code, and nothing is opened.
TEST(ManagedCloudVerification, AMissingOrNonTextCodeIsAnArgumentError) {
  RecordingLauncher launcher;
  EXPECT_EQ(call(launcher, "open_managed_cloud_verification", nlohmann::json::object()).rejection,
            "invalid args `userCode` for command `open_managed_cloud_verification`: command "
            "open_managed_cloud_verification missing required key userCode");
  EXPECT_NE(call(launcher, "open_managed_cloud_verification", {{"userCode", 12345}}).rejection.find("invalid args"),
            std::string::npos);
  EXPECT_TRUE(launcher.opened.empty());
}

// The program runs without a cloud origin when its service settings file was refused.
TEST(ManagedCloudPages, WithoutACloudOriginNothingIsOpened) {
  RecordingLauncher launcher;
  EXPECT_EQ(call(launcher, "open_managed_cloud_verification", {{"userCode", "ABCDE-23456"}}, std::nullopt).rejection,
            "managed_cloud_verification_browser_unavailable");
  // The code is checked before the origin: a lower-case code gets the invalid-code error even
  // here, where a well-formed one gets the browser error.
  EXPECT_EQ(call(launcher, "open_managed_cloud_verification", {{"userCode", "abcde-23456"}}, std::nullopt).rejection,
            "managed_cloud_verification_invalid_code");
  EXPECT_EQ(call(launcher, "open_managed_cloud_storage_settings", nlohmann::json::object(), std::nullopt).rejection,
            "managed_cloud_storage_settings_browser_unavailable");
  EXPECT_TRUE(launcher.opened.empty());
}

// The choice depends on the desktop's name and on which programs are installed, so each case sets
// both.
TEST(SoundSettings, OpensTheRunningDesktopsOwnElseTheMixerElseAnother) {
  struct Case {
    std::string desktop;
    std::set<std::string> installed;
    std::string started;  // empty: "windows_sound_settings_unavailable"
  };
  const std::set<std::string> all = {"gnome-control-center", "systemsettings", "pavucontrol"};
  // An entry of a colon-separated desktop list counts, as in "ubuntu:GNOME". KDE without
  // systemsettings takes pavucontrol although gnome-control-center is installed too, and XFCE with
  // nothing but systemsettings falls back to that, still with its kcm_pulseaudio argument.
  const std::vector<Case> cases = {
      {"GNOME", all, "gnome-control-center sound"},
      {"ubuntu:GNOME", all, "gnome-control-center sound"},
      {"KDE", all, "systemsettings kcm_pulseaudio"},
      {"XFCE", all, "pavucontrol"},
      {"", all, "pavucontrol"},
      {"KDE", {"gnome-control-center", "pavucontrol"}, "pavucontrol"},
      {"XFCE", {"systemsettings"}, "systemsettings kcm_pulseaudio"},
      {"GNOMEISH", {"gnome-control-center"}, "gnome-control-center sound"},
      {"GNOME", {}, ""},
  };
  for (const auto& c : cases) {
    RecordingLauncher launcher;
    launcher.desktop = c.desktop;
    launcher.installed = c.installed;
    auto answer = call(launcher, "open_windows_sound_settings", nlohmann::json::object());
    if (c.started.empty()) {
      EXPECT_EQ(answer.rejection, "windows_sound_settings_unavailable") << c.desktop;
      EXPECT_TRUE(launcher.started.empty());
    } else {
      EXPECT_TRUE(answer.resolved_null) << c.desktop;
      EXPECT_EQ(launcher.started, std::vector<std::string>{c.started}) << c.desktop;
    }
  }
}

// The only installed program is found but does not start. The caller gets the same error as when
// none is installed, not the launcher's "program_start_failed".
TEST(SoundSettings, AProgramThatFailsToStartIsUnavailable) {
  RecordingLauncher launcher;
  launcher.installed = {"pavucontrol"};
  launcher.fail_start = true;
  EXPECT_EQ(call(launcher, "open_windows_sound_settings", nlohmann::json::object()).rejection,
            "windows_sound_settings_unavailable");
}

}  // namespace
}  // namespace vornai_vizez_desktop::host
