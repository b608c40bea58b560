#include "host/live_panels/secondary_window_placement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/live_panels/fake_panel_shell.hpp"

namespace vornai_vizez_desktop::host {
namespace {

const PanelMonitor kPrimary{{0, 0, 1920, 1040}};
const PanelMonitor kLeft{{-1920, 0, 1920, 1080}};
const PanelMonitor kLarge{{1920, 0, 2560, 1600}};

TEST(SecondaryWindowPlacement, PutsTheWindowOnTheMonitorThatHoldsItsSavedCentre) {
  struct Case {
    std::string name;
    std::string label;
    std::optional<LivePanelBounds> saved;
    LivePanelBounds current;
    std::vector<PanelMonitor> monitors;
    bool monitor_list_fails;
    LivePanelBounds placed;
  };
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
       {PanelMonitor{{0, 0, 800, 800}}, kPrimary}, false, {100, 100, 480, 500}},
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
    testing::FakePanelApplication app;
    app.monitors = c.monitors;
    app.primary = kPrimary;
    app.fail_monitor_list = c.monitor_list_fails;
    auto window = app.add_window(c.label, c.current, kPrimary.work_area);
    LivePanelState state;
    LivePanelLayout layout;
    *layout_entry(layout, c.label) = c.saved;
    state.replace_layout(layout);

    ASSERT_TRUE(place_secondary_window(app, state, *window, c.label));
    EXPECT_EQ(window->bounds, c.placed);
    EXPECT_EQ(window->applied, 1);  // applied even when nothing changes
    EXPECT_EQ(state.layout(), layout);
  }
}

TEST(SecondaryWindowPlacement, LeavesTheWindowAloneWhenItCannotBePlaced) {
  struct Case {
    std::string name;
    std::string label;
    std::function<void(testing::FakePanelApplication&, testing::FakePanelWindow&)> break_it;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"not a secondary window", "main", [](auto&, auto&) {}, "live_panel_unavailable"},
      {"bounds unreadable despite saved bounds", "summary-panel", [](auto&, auto& w) { w.fail_reads = true; },
       "live_panel_resize_unavailable"},
      {"saved centre nowhere and no monitor at all", "summary-panel",
       [](auto& a, auto& w) {
         a.primary.reset();
         w.current.reset();
       },
       "live_panel_resize_unavailable"},
      {"monitor queries fail", "summary-panel",
       [](auto& a, auto& w) {
         a.fail_primary = true;
         w.fail_current_monitor = true;
       },
       "live_panel_resize_unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakePanelApplication app;
    app.primary = kPrimary;
    auto window = app.add_window(c.label, {-5000, 10, 480, 300}, kPrimary.work_area);
    LivePanelState state;
    LivePanelLayout layout;
    layout.summary = LivePanelBounds{9000, 10, 480, 300};
    state.replace_layout(layout);
    c.break_it(app, *window);

    auto placed = place_secondary_window(app, state, *window, c.label);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error().code, c.error);
    EXPECT_EQ(window->bounds, (LivePanelBounds{-5000, 10, 480, 300}));
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::host
