#include "host/lifecycle/main_window_restore.hpp"

#include <gtest/gtest.h>

#include "host/lifecycle/fake_application_control.hpp"
#include "host/tray/tray_handlers.hpp"

namespace vornai_vizez_desktop::host {
namespace {

using namespace std::chrono_literals;
using testing::FakeHost;
using Log = std::vector<std::string>;

TEST(KeepWindowOnMonitor, ClampsTheWindowIntoTheWorkArea) {
  struct Case {
    WorkArea area;
    WindowPosition position;
    WindowSize size;
    std::optional<WindowPosition> expected;
  };
  const std::vector<Case> cases = {
      {{0, 0, 1920, 1040}, {100, 100}, {800, 600}, std::nullopt},
      {{0, 0, 1920, 1040}, {1500, 900}, {800, 600}, WindowPosition{1120, 440}},
      {{0, 0, 1920, 1040}, {-300, -20}, {800, 600}, WindowPosition{0, 0}},
      // Larger than the work area: its left and top edges.
      {{0, 0, 1280, 720}, {400, 300}, {1600, 900}, WindowPosition{0, 0}},
      // A monitor left of and above the primary one.
      {{-1920, -200, 1920, 1080}, {-3000, 2000}, {800, 600}, WindowPosition{-1920, 280}},
      {{0, 0, 1920, 1040}, {1120, 440}, {800, 600}, std::nullopt},
      // Extremes stay in 64-bit arithmetic.
      {{2147483000, 0, 4294967295u, 100}, {-2147483647 - 1, 0}, {10, 10}, WindowPosition{2147483000, 0}},
      // An empty work area gives no range: the window stays.
      {{0, 0, 0, 1040}, {5000, 5000}, {800, 600}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = position_on_work_area(c.area, c.position, c.size);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.position.x << "," << c.position.y;
    if (got) {
      EXPECT_EQ(*got, *c.expected);
    }
  }
}

TEST(KeepWindowOnMonitor, FallsBackToThePrimaryMonitorAndElseLeavesTheWindow) {
  struct Case {
    std::optional<WorkArea> current, primary;
    std::map<std::string, std::string> failures;
    Result<void> expected;
    Log log;
  };
  const std::vector<Case> cases = {
      {WorkArea{0, 0, 500, 500}, WorkArea{0, 0, 1920, 1040}, {}, {}, {"outer_position", "inner_size", "move 0,0"}},
      {std::nullopt, WorkArea{1000, 0, 1000, 1000}, {}, {}, {"outer_position", "inner_size", "move 1000,100"}},
      {std::nullopt, std::nullopt, {}, {}, {}},
      {WorkArea{0, 0, 500, 500}, std::nullopt, {{"inner_size", "size_failed"}}, fail("size_failed"),
       {"outer_position", "inner_size"}},
      {WorkArea{0, 0, 500, 500}, std::nullopt, {{"move", "move_failed"}}, fail("move_failed"),
       {"outer_position", "inner_size", "move 0,0"}},
  };
  for (const auto& c : cases) {
    testing::FakeWindow window;
    window.current_area = c.current;
    window.primary_area = c.primary;
    window.failures = c.failures;
    EXPECT_EQ(keep_window_on_monitor(window), c.expected);
    EXPECT_EQ(window.log(), c.log);
  }
}

TEST(MainWindowRestore, RunsItsStepsUntilTheFirstFailureAndThenTheLateAttempts) {
  const Log all = {"show", "unminimize", "outer_position", "inner_size", "focus"};
  struct Case {
    std::string failing;  // operation that fails, or none
    Log first;
  };
  const std::vector<Case> cases = {
      {"", all},
      {"show", {"show"}},
      {"unminimize", {"show", "unminimize"}},
      {"focus", all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    FakeHost host;
    if (!c.failing.empty()) host.shell.window->failures[c.failing] = c.failing + "_failed";
    auto restored = request_main_window_restore(host.app, RestoreSource::Tray);
    // Before the local core is ready nothing happens: the restore only waits for the gate.
    EXPECT_TRUE(restored);
    EXPECT_TRUE(host.shell.window->log().empty());
    open_main_window_restore_gate(host.app);
    EXPECT_EQ(host.shell.window->log(), c.first);
    host.shell.window->clear_log();

    restored = request_main_window_restore(host.app, RestoreSource::Command);
    EXPECT_EQ(restored, c.failing.empty() ? Result<void>{} : fail(c.failing + "_failed"));
    // Asked again within the late attempts: its own steps run, no second late thread starts.
    EXPECT_EQ(host.shell.window->log(), c.first);
    EXPECT_TRUE(host.late.running());
    host.advance(75ms);
    host.advance(200ms);
    ASSERT_TRUE(host.settle());
    EXPECT_FALSE(host.late.running());
    Log expected = c.first;
    for (int attempt = 0; attempt < 2; ++attempt) expected.insert(expected.end(), c.first.begin(), c.first.end());
    EXPECT_EQ(host.shell.window->log(), expected);
  }
}

TEST(MainWindowRestore, TheGateRemembersOnlyTheLatestRestoreAndOpensOnce) {
  FakeHost host;
  ASSERT_TRUE(request_main_window_restore(host.app, RestoreSource::SecondLaunch));
  ASSERT_TRUE(request_main_window_restore(host.app, RestoreSource::Command));
  EXPECT_EQ(host.gate.open(), RestoreSource::Command);
  // Opened: nothing pending any more, and restores run at once.
  EXPECT_EQ(host.gate.open(), std::nullopt);
  EXPECT_TRUE(host.gate.admit(RestoreSource::Tray));

  FakeHost quiet;
  open_main_window_restore_gate(quiet.app);
  EXPECT_TRUE(quiet.shell.window->log().empty());
  EXPECT_FALSE(quiet.late.running());
}

TEST(MainWindowRestore, WithoutMainFailsAndFocusAnswersUnavailable) {
  FakeHost host;
  host.shell.main = nullptr;
  // Not ready yet: remembered and answered null.
  auto answer = testing::call(host, "focus_main_window");
  EXPECT_TRUE(answer.resolved);
  EXPECT_EQ(answer.value, nullptr);
  open_main_window_restore_gate(host.app);
  EXPECT_EQ(request_main_window_restore(host.app, RestoreSource::Command), fail("window_not_found"));
  EXPECT_EQ(testing::call(host, "focus_main_window", nlohmann::json::object(), "translation-panel").rejection,
            "main_window_unavailable");
  EXPECT_FALSE(host.late.running());
}

TEST(Tray, MenuAndIconEventsRestoreOrClose) {
  struct MenuCase {
    std::string id;
    std::size_t focus_count;
    std::size_t closes;
    std::uint64_t close_request_id;
  };
  const std::vector<MenuCase> menu = {
      {"vornai-tray-show", 1, 0, 0},
      {"vornai-tray-exit", 1, 1, 1},
      {"vornai-tray-show ", 0, 0, 0},
      {"vornai-tray-sho", 0, 0, 0},
      {"VORNAI-TRAY-EXIT", 0, 0, 0},
      {"", 0, 0, 0},
  };
  for (const auto& c : menu) {
    SCOPED_TRACE(c.id);
    FakeHost host;
    open_main_window_restore_gate(host.app);
    handle_tray_menu_event(c.id, host.app);
    EXPECT_EQ(host.shell.window->count("focus"), c.focus_count);
    EXPECT_EQ(host.shell.window->count("close"), c.closes);
    EXPECT_EQ(host.close.fields().close_request_id, c.close_request_id);
  }

  struct IconCase {
    TrayIconEvent event;
    std::size_t focus_count;
  };
  const std::vector<IconCase> icon = {
      {TrayIconEvent::LeftClickUp, 1},   {TrayIconEvent::LeftDoubleClick, 1}, {TrayIconEvent::LeftClickDown, 0},
      {TrayIconEvent::RightClick, 0},    {TrayIconEvent::MiddleClick, 0},     {TrayIconEvent::PointerMoved, 0},
  };
  for (const auto& c : icon) {
    FakeHost host;
    open_main_window_restore_gate(host.app);
    handle_tray_icon_event(c.event, host.app);
    EXPECT_EQ(host.shell.window->count("focus"), c.focus_count) << static_cast<int>(c.event);
  }
}

TEST(Tray, ExitBeforeTheLocalCoreIsReadyStillExitsByTheWatchdog) {
  FakeHost host;
  handle_tray_menu_event(kTrayExitItemId, host.app);
  // The restore waits for the gate; the close request opens and, unanswered, ends the application.
  EXPECT_EQ(host.shell.window->log(), Log{"close"});
  host.advance(1500ms);
  ASSERT_TRUE(host.settle());
  EXPECT_EQ(host.shell.exits(), std::vector<std::int32_t>{0});
}

}  // namespace
}  // namespace vornai_vizez_desktop::host
