/*
 * Runs place_secondary_window against the fake shell and checks where the window ends up. A table
 * case sets up a program with one window, the monitors the shell lists and the layout held in the
 * shared state; place then does the work on the loop thread and the result is read back from the
 * window. The second test spoils what the placement needs and expects an error code and an unmoved
 * window.
 */
#include "host/live_panels/secondary_window_placement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/live_panels/panel_program.hpp"

namespace vornai_vizez_desktop::host {
namespace {

using testing::monitor_with_work_area;
using testing::PanelProgram;

// The three areas lie side by side without overlap: kLeft ends at x 0 where kPrimary begins, and
// kLarge begins at 1920 where kPrimary ends.
const LivePanelBounds kPrimary{0, 0, 1920, 1040};
const LivePanelBounds kLeft{-1920, 0, 1920, 1080};
const LivePanelBounds kLarge{1920, 0, 2560, 1600};

// The lambda writes to a local by reference, which works because on_loop comes back only after the
// work has run.
Result<void> place(PanelProgram& program, const std::string& label) {
  Result<void> placed;
  program.on_loop([&] {
    auto window = program.app.get_window(label);
    ASSERT_TRUE(window);
    placed = place_secondary_window(program.app, *program.state, *window, label);
  });
  return placed;
}

TEST(SecondaryWindowPlacement, PutsTheWindowOnTheMonitorThatHoldsItsSavedCentre) {
  struct Case {
    std::string name;
    std::string label;
    std::optional<LivePanelBounds> saved;
    LivePanelBounds current;
    std::vector<LivePanelBounds> monitors;  // the first is the primary
    bool monitor_list_fails;  // the shell then lists none
    LivePanelBounds placed;
  };
  // With nothing saved, height 200 rises to the summary minimum of 300 and x 1700 falls to 1920 -
  // 480 = 1440. Saved x -300 with width 480 has its centre at -60, on kLeft, so the window is
  // pulled back to end at 0, which gives x -480. A centre at 4240 is on no listed monitor and
  // falls to the primary, again at x 1440.
  const std::vector<Case> cases = {
      {"nothing saved: kept where built, clamped into its monitor", "summary-panel", std::nullopt,
       {1700, 96, 480, 200}, {kPrimary}, false, {1440, 96, 480, 300}},
      {"saved on a monitor left of the primary", "summary-panel", LivePanelBounds{-1500, 100, 480, 500},
       {770, 96, 480, 500}, {kPrimary, kLeft}, false, {-1500, 100, 480, 500}},
      {"centre on a removed monitor: the primary", "summary-panel", LivePanelBounds{4000, 100, 480, 500},
       {770, 96, 480, 500}, {kPrimary}, false, {1440, 100, 480, 500}},
      {"centre decides, not the corner", "summary-panel", LivePanelBounds{-300, 100, 480, 500},
       {770, 96, 480, 500}, {kLeft, kPrimary}, false, {-480, 100, 480, 500}},
      {"first listed monitor wins", "summary-panel", LivePanelBounds{100, 100, 480, 500}, {770, 96, 480, 500},
       {LivePanelBounds{0, 0, 800, 800}, kPrimary}, false, {100, 100, 480, 500}},
      {"monitor list unavailable: the window's monitor", "summary-panel", LivePanelBounds{-1500, 100, 480, 500},
       {770, 96, 480, 500}, {kLeft}, true, {0, 100, 480, 500}},
      {"old recording control bounds", "recording-control", LivePanelBounds{750, 48, 420, 190}, {0, 0, 480, 176},
       {kPrimary}, false, {750, 48, 480, 176}},
      {"other recording control bounds stay", "recording-control", LivePanelBounds{750, 48, 420, 191},
       {0, 0, 480, 176}, {kPrimary}, false, {750, 48, 420, 191}},
      {"too wide on a large monitor", "translation-panel", LivePanelBounds{1920, 0, 2000, 400}, {0, 0, 720, 320},
       {kPrimary, kLarge}, false, {1920, 0, 1920, 400}},
      {"too low on a large monitor", "summary-panel", LivePanelBounds{1920, 0, 480, 100}, {0, 0, 480, 500},
       {kPrimary, kLarge}, false, {1920, 0, 480, 300}},
      {"too wide on a small monitor", "translation-panel", LivePanelBounds{0, 0, 2000, 400}, {0, 0, 720, 320},
       {kPrimary}, false, {0, 0, 1920, 400}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PanelProgram program;
    program.add_window(c.label, c.current, kPrimary);
    std::vector<shell::Monitor> monitors;
    if (!c.monitor_list_fails) {
      for (const auto& area : c.monitors) monitors.push_back(monitor_with_work_area(area));
    }
    // Comes after add_window, which tied the window to kPrimary: with an empty list that monitor
    // is used, and saved x -1500 is clamped to 0.
    program.app.set_monitors(monitors);
    LivePanelLayout layout;
    *layout_entry(layout, c.label) = c.saved;
    program.state->replace_layout(layout);

    ASSERT_TRUE(place(program, c.label));
    EXPECT_EQ(program.bounds(c.label), c.placed);
    EXPECT_EQ(program.sizes_applied(c.label), 1);  // applied even when nothing changes
    // Placement reads the layout and leaves it as it was, so bounds saved for a removed monitor
    // survive a show elsewhere.
    EXPECT_EQ(program.state->layout(), layout);
  }
}

TEST(SecondaryWindowPlacement, LeavesTheWindowAloneWhenItCannotBePlaced) {
  struct Case {
    std::string name;
    std::string label;
    std::function<void(PanelProgram&, const std::string& label)> break_it;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"not a secondary window", "main", [](auto&, auto&) {}, "live_panel_unavailable"},
      {"bounds unreadable despite saved bounds", "summary-panel",
       [](auto& p, const auto&) { p.app.fail_next("state", "window_gone"); }, "live_panel_resize_unavailable"},
      {"saved centre nowhere and no monitor at all", "summary-panel",
       [](auto& p, const auto& label) {
         p.app.set_monitors({});
         p.app.set_window_monitor(label, std::nullopt);
       },
       "live_panel_resize_unavailable"},
      // The shell answers a failed monitor query with no monitor.
      {"monitor queries fail", "summary-panel",
       [](auto& p, const auto& label) {
         p.app.set_monitors({});
         p.app.set_window_monitor(label, std::nullopt);
         p.app.fail_next("state", "window_gone");
       },
       "live_panel_resize_unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PanelProgram program;
    // Starts far left of the work area, so a placement that went ahead would show as a move.
    program.add_window(c.label, {-5000, 10, 480, 300}, kPrimary);
    LivePanelLayout layout;
    layout.summary = LivePanelBounds{9000, 10, 480, 300};
    program.state->replace_layout(layout);
    // Runs last, so that an armed failure meets the placement and not the set-up.
    c.break_it(program, c.label);

    auto placed = place(program, c.label);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().code, c.error);
    EXPECT_EQ(program.bounds(c.label), (LivePanelBounds{-5000, 10, 480, 300}));
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::host
