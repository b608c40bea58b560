#include "host/lifecycle/main_window_restore.hpp"

#include <gtest/gtest.h>

#include "host/lifecycle/lifecycle_host.hpp"
#include "host/tray/tray_handlers.hpp"

namespace vornai_vizez_desktop::host {
namespace {

using namespace std::chrono_literals;
using testing::LifecycleHost;
using Log = std::vector<std::string>;

TEST(KeepWindowOnMonitor, ClampsTheWindowIntoTheWorkArea) {
  struct Case {
    shell::Rect area;
    shell::Rect window;  // outer position, inner size
    std::optional<std::pair<int, int>> expected;
  };
  constexpr int kLargest = 2147483647;
  const std::vector<Case> cases = {
      {{0, 0, 1920, 1040}, {100, 100, 800, 600}, std::nullopt},
      {{0, 0, 1920, 1040}, {1500, 900, 800, 600}, std::pair{1120, 440}},
      {{0, 0, 1920, 1040}, {-300, -20, 800, 600}, std::pair{0, 0}},
      // Larger than the work area: its left and top edges.
      {{0, 0, 1280, 720}, {400, 300, 1600, 900}, std::pair{0, 0}},
      // A monitor left of and above the primary one.
      {{-1920, -200, 1920, 1080}, {-3000, 2000, 800, 600}, std::pair{-1920, 280}},
      {{0, 0, 1920, 1040}, {1120, 440, 800, 600}, std::nullopt},
      // Extremes stay in 64-bit arithmetic.
      {{2147483000, 0, kLargest, 100}, {-kLargest - 1, 0, 10, 10}, std::pair{2147483000, 0}},
      // An empty work area gives no range: the window stays.
      {{0, 0, 0, 1040}, {5000, 5000, 800, 600}, std::nullopt},
      {{0, 0, -5, 1040}, {5000, 5000, 800, 600}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = position_on_work_area(c.area, c.window);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.window.x << "," << c.window.y;
    if (got) {
      EXPECT_EQ(std::pair(got->x, got->y), *c.expected);
      EXPECT_EQ(std::pair(got->width, got->height), std::pair(c.window.width, c.window.height));
    }
  }
}

TEST(KeepWindowOnMonitor, FallsBackToThePrimaryMonitorAndElseLeavesTheWindow) {
  // "main" sits at (100, 100), 800 x 600; the monitor holding its centre is its current one, the first the primary.
  const shell::Monitor holding{"holding", {0, 0, 1000, 1000}, {0, 0, 500, 500}, 1};
  const shell::Monitor elsewhere{"elsewhere", {5000, 0, 1000, 1000}, {1000, 0, 1000, 1000}, 1};
  struct Case {
    std::string name;
    std::vector<shell::Monitor> monitors;
    std::string failing;  // the shell operation that fails, or none
    Result<void> expected;
    Log log;
  };
  const std::vector<Case> cases = {
      {"the current monitor's area", {elsewhere, holding}, "", {}, {"set_outer_position main 0,0"}},
      {"on no monitor: the primary's area", {elsewhere}, "", {}, {"set_outer_position main 1000,100"}},
      {"no monitor at all", {}, "", {}, {}},
      {"the window's state cannot be read", {holding}, "state", fail("state_failed"), {}},
      {"the move fails", {holding}, "set_outer_position", fail("set_outer_position_failed"),
       {"set_outer_position main 0,0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LifecycleHost host;
    host.shell.set_monitors(c.monitors);
    if (!c.failing.empty()) host.shell.fail_next(c.failing, c.failing + "_failed");
    host.on_loop([&] {
      auto window = host.shell.get_window("main");
      ASSERT_TRUE(window);
      EXPECT_EQ(keep_window_on_monitor(host.shell, *window), c.expected);
    });
    EXPECT_EQ(host.window_log(), c.log);
  }
}

TEST(MainWindowRestore, RunsItsStepsUntilTheFirstFailureAndThenTheLateAttempts) {
  const Log all = {"show main", "unminimize main", "focus main"};
  struct Case {
    std::string failing;  // operation that fails, or none
    Log first;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"", all, ""},
      {"show", {"show main"}, "show_failed"},
      {"unminimize", {"show main", "unminimize main"}, "unminimize_failed"},
      // Keeping the window on its monitor reads its state: a failed read ends the steps there.
      {"state", {"show main", "unminimize main"}, "state_failed"},
      {"focus", all, "focus_failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    LifecycleHost host;
    if (!c.failing.empty()) host.shell.fail_always(c.failing, c.error);
    Result<void> restored;
    host.on_loop([&] { restored = request_main_window_restore(host.app, RestoreSource::Tray); });
    // Before the local core is ready nothing happens: the restore only waits for the gate.
    EXPECT_TRUE(restored);
    EXPECT_TRUE(host.window_log().empty());
    host.on_loop([&] { open_main_window_restore_gate(host.app); });
    EXPECT_EQ(host.window_log(), c.first);
    host.clear_log();

    host.on_loop([&] { restored = request_main_window_restore(host.app, RestoreSource::Command); });
    EXPECT_EQ(restored, c.error.empty() ? Result<void>{} : fail(c.error));
    // Asked again within the late attempts: its own steps run, no second late thread starts.
    EXPECT_EQ(host.window_log(), c.first);
    EXPECT_TRUE(host.late.running());
    host.advance(75ms);
    host.advance(200ms);
    ASSERT_TRUE(host.settle());
    EXPECT_FALSE(host.late.running());
    // The late attempts run on their own thread, whose requests the shell queues and answers at once: only a
    // failed state read stops them early.
    const Log late = c.failing == "state" ? c.first : all;
    Log expected = c.first;
    for (int attempt = 0; attempt < 2; ++attempt) expected.insert(expected.end(), late.begin(), late.end());
    EXPECT_EQ(host.window_log(), expected);
  }
}

TEST(MainWindowRestore, TheGateRemembersOnlyTheLatestRestoreAndOpensOnce) {
  LifecycleHost host;
  ASSERT_TRUE(request_main_window_restore(host.app, RestoreSource::SecondLaunch));
  ASSERT_TRUE(request_main_window_restore(host.app, RestoreSource::Command));
  auto& gate = host.sidecar.restore_gate();
  EXPECT_EQ(gate.open(), RestoreSource::Command);
  // Opened: nothing pending any more, and restores run at once.
  EXPECT_EQ(gate.open(), std::nullopt);
  EXPECT_TRUE(gate.admit(RestoreSource::Tray));

  LifecycleHost quiet;
  open_main_window_restore_gate(quiet.app);
  EXPECT_TRUE(quiet.window_log().empty());
  EXPECT_FALSE(quiet.late.running());
}

TEST(MainWindowRestore, WithoutMainFailsAndFocusAnswersUnavailable) {
  LifecycleHost host(false);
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
    LifecycleHost host;
    host.on_loop([&] {
      open_main_window_restore_gate(host.app);
      handle_tray_menu_event(c.id, host.app);
    });
    EXPECT_EQ(host.count("focus main"), c.focus_count);
    EXPECT_EQ(host.count("close main"), c.closes);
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
    LifecycleHost host;
    host.on_loop([&] {
      open_main_window_restore_gate(host.app);
      handle_tray_icon_event(c.event, host.app);
    });
    EXPECT_EQ(host.count("focus main"), c.focus_count) << static_cast<int>(c.event);
  }
}

TEST(Tray, ExitBeforeTheLocalCoreIsReadyStillExitsByTheWatchdog) {
  LifecycleHost host;
  host.on_loop([&] { handle_tray_menu_event(kTrayExitItemId, host.app); });
  // The restore waits for the gate; the close request opens and, unanswered, ends the application.
  EXPECT_EQ(host.window_log(), Log{"close main"});
  host.advance(1500ms);
  ASSERT_TRUE(host.settle());
  EXPECT_EQ(host.exits(), std::vector<int>{0});
}

}  // namespace
}  // namespace vornai_vizez_desktop::host
