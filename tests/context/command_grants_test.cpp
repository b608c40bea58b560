#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "context/app_context.hpp"

namespace vornai_vizez_desktop::context {
namespace {

const AppContext& context() {
  static const AppContext built = build_app_context({});
  return built;
}

enum class Windows { Main, Panels, Both };

const std::vector<std::string> kMain = {"main"};
const std::vector<std::string> kPanels = {"recording-control", "summary-panel", "translation-panel"};

TEST(CommandGrants, NameExactlyTheCommandsOfEachCapabilityWithALocalAndARemoteEntryEach) {
  const std::map<std::string, Windows> expected = {
      {"apply_storage_change", Windows::Main},
      {"begin_live_panel_resize", Windows::Panels},
      {"cancel_application_exit", Windows::Main},
      {"cancel_local_meeting_bot_session", Windows::Main},
      {"defer_application_exit", Windows::Main},
      {"detect_meeting_tools", Windows::Main},
      {"end_live_panel_resize", Windows::Panels},
      {"exit_application", Windows::Main},
      {"extend_local_meeting_bot_waiting_room", Windows::Main},
      {"focus_main_window", Windows::Panels},
      {"get_live_panel_capture_protection", Windows::Panels},
      {"get_local_meeting_bot_session", Windows::Main},
      {"get_meeting_bot_handoff", Windows::Main},
      {"get_storage_location", Windows::Main},
      {"hide_live_panel", Windows::Both},
      {"leave_local_meeting_bot_session", Windows::Main},
      {"minimize_live_panel", Windows::Panels},
      {"nudge_live_panel_position", Windows::Panels},
      {"open_managed_cloud_storage_settings", Windows::Main},
      {"open_managed_cloud_verification", Windows::Main},
      {"open_windows_sound_settings", Windows::Main},
      {"preview_storage_change", Windows::Main},
      {"rollback_storage_location", Windows::Main},
      {"show_live_panel", Windows::Main},
      {"show_recording_control", Windows::Main},
      {"start_local_meeting_bot_session", Windows::Main},
      {"start_meeting_bot_handoff", Windows::Main},
      {"stop_meeting_bot_handoff", Windows::Main},
      {"take_meeting_bot_handoff", Windows::Main},
      {"update_live_panel_resize", Windows::Panels},
      {"plugin:dialog|message", Windows::Main},
      {"plugin:dialog|open", Windows::Main},
      {"plugin:event|emit", Windows::Both},
      {"plugin:event|listen", Windows::Both},
      {"plugin:event|unlisten", Windows::Both},
      {"plugin:window|start_dragging", Windows::Panels},
      {"plugin:window|start_resize_dragging", Windows::Panels},
  };
  const auto& grants = context().grants;

  std::set<std::string> granted;
  for (const auto& [command, entries] : grants) granted.insert(command);
  std::set<std::string> wanted;
  for (const auto& [command, windows] : expected) wanted.insert(command);
  EXPECT_EQ(granted, wanted);

  std::map<Windows, int> per_kind;
  int local = 0, remote = 0;
  for (const auto& [command, windows] : expected) {
    ++per_kind[windows];
    auto found = grants.find(command);
    if (found == grants.end()) continue;
    // Per granting capability a local entry, then a remote one; "default" before "live-panels".
    std::vector<const std::vector<std::string>*> capabilities;
    if (windows != Windows::Panels) capabilities.push_back(&kMain);
    if (windows != Windows::Main) capabilities.push_back(&kPanels);
    const std::vector<GrantEntry>& entries = found->second;
    ASSERT_EQ(entries.size(), 2 * capabilities.size()) << command;
    for (std::size_t i = 0; i < capabilities.size(); ++i) {
      EXPECT_EQ(entries[2 * i].context, ExecutionContext::Local) << command;
      EXPECT_EQ(entries[2 * i].windows, *capabilities[i]) << command;
      EXPECT_EQ(entries[2 * i + 1].context, ExecutionContext::Remote) << command;
      EXPECT_EQ(entries[2 * i + 1].remote_pattern, "http://127.0.0.1:8765/*") << command;
      EXPECT_EQ(entries[2 * i + 1].windows, *capabilities[i]) << command;
    }
    for (const GrantEntry& entry : entries) (entry.context == ExecutionContext::Local ? local : remote)++;
  }
  EXPECT_EQ(grants.size(), 37u);
  EXPECT_EQ(per_kind[Windows::Main], 24);
  EXPECT_EQ(per_kind[Windows::Panels], 9);
  EXPECT_EQ(per_kind[Windows::Both], 4);
  EXPECT_EQ(local, 41);
  EXPECT_EQ(remote, 41);
}

constexpr std::string_view kCorePage = "http://127.0.0.1:8765/";
constexpr std::string_view kFirstPage = "vornai://localhost/index.html?ui=20260828-final";

TEST(CommandAdmission, FollowsTheGrantsByCommandAndWindow) {
  struct Case {
    std::string_view command;
    std::string_view window;
    bool admitted;
  };
  const Case cases[] = {
      {"focus_main_window", "main", false},
      {"focus_main_window", "translation-panel", true},
      {"show_live_panel", "main", true},
      {"show_live_panel", "summary-panel", false},
      {"show_live_panel", "translation-panel", false},
      {"show_recording_control", "recording-control", false},
      {"hide_live_panel", "main", true},
      {"hide_live_panel", "summary-panel", true},
      {"hide_live_panel", "translation-panel", true},
      {"hide_live_panel", "recording-control", true},
      {"minimize_live_panel", "summary-panel", true},
      {"minimize_live_panel", "main", false},
      {"exit_application", "recording-control", false},
      {"plugin:dialog|open", "summary-panel", false},
      {"plugin:window|start_dragging", "main", false},
      {"plugin:event|listen", "recording-control", true},
      {"plugin:event|emit_to", "main", false},
      {"plugin:event|emit_to", "summary-panel", false},
      {"plugin:event|emit_to", "translation-panel", false},
      {"plugin:event|emit_to", "recording-control", false},
      {"plugin:window|set_title", "summary-panel", false},
      {"plugin:shell|execute", "main", false},
      // A window built under any other label has no grant at all.
      {"plugin:event|listen", "settings", false},
      {"hide_live_panel", "Main", false},
      {"hide_live_panel", "", false},
      {"Show_Live_Panel", "main", false},
      {"", "main", false},
  };
  for (const Case& c : cases) {
    for (std::string_view page : {kCorePage, kFirstPage}) {
      EXPECT_EQ(command_admitted(context(), c.command, c.window, page), c.admitted)
          << c.command << " from " << c.window << " on " << page;
    }
  }
}

TEST(CommandAdmission, CoversOnlyTheLocalCoreOriginAndTheAssetOrigin) {
  struct Case {
    std::string_view page;
    bool admitted;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8765/", true},
      {"http://127.0.0.1:8765", true},
      {"http://127.0.0.1:8765/notes/1?tab=review#session=abc", true},
      {"http://127.0.0.1:8765/?x=http://evil.example/#frag", true},
      {"HTTP://127.0.0.1:8765/", true},
      {"http://127.0.0.1:8766/", false},
      {"http://127.0.0.1:876/", false},
      {"http://127.0.0.1/", false},
      {"http://127.0.0.1:/", false},
      {"https://127.0.0.1:8765/", false},
      {"ws://127.0.0.1:8765/", false},
      {"http://localhost:8765/", false},
      {"http://127.1:8765/", false},
      {"http://127.0.0.1.:8765/", false},
      {"http://[::1]:8765/", false},
      {"http://[::ffff:127.0.0.1]:8765/", false},
      {"http://%31%32%37.0.0.1:8765/", false},
      {"http://user@127.0.0.1:8765/", false},
      {"http://:@127.0.0.1:8765/", false},
      {"http://127.0.0.1:8765@evil.example/", false},
      {"http://evil.example/http://127.0.0.1:8765/", false},
      {"http://127.0.0.1:8765.evil.example/", false},
      {"vornai://localhost/index.html?ui=20260828-final", true},
      {"vornai://localhost/", true},
      {"vornai://localhost", true},
      {"vornai://localhost:80/", false},
      {"vornai://localhost.evil/", false},
      {"vornai://evil/", false},
      {"vornai://user@localhost/", false},
      {"vornai:/index.html", false},
      {"http://localhost/index.html", false},
      {"about:blank", false},
      {"data:text/html,<p>x</p>", false},
      {"file:///index.html", false},
      {"javascript:alert(1)", false},
      {"", false},
      {"not a url", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command_admitted(context(), "get_storage_location", "main", c.page), c.admitted) << c.page;
    EXPECT_EQ(command_admitted(context(), "focus_main_window", "summary-panel", c.page), c.admitted) << c.page;
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::context
