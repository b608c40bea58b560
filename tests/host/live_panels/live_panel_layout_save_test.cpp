#include "host/live_panels/live_panel_layout_save.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/live_panels/fake_panel_shell.hpp"
#include "host/live_panels/panel_size_limits.hpp"
#include "platform/testing/manual_clock.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::host {
namespace {

using namespace std::chrono_literals;

const PanelWorkArea kScreen{0, 0, 1920, 1080};

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::size_t entries_in(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(LivePanelLayoutSave, StoresTheClampedBoundsAndWritesTheWholeLayout) {
  test_support::TempFolder folder;
  testing::FakePanelApplication app;
  app.roaming = folder.path() / "ai.vorn.vizez";  // created by the save
  LivePanelState state;
  LivePanelLayout earlier;
  earlier.translation = LivePanelBounds{28, 96, 720, 320};
  state.replace_layout(earlier);
  auto summary = app.add_window("summary-panel", {1800, 100, 480, 500}, kScreen);

  ASSERT_TRUE(save_live_panel_layout(app, state, "summary-panel"));
  EXPECT_EQ(summary->bounds, (LivePanelBounds{1440, 100, 480, 500}));  // moved back inside and applied
  EXPECT_EQ(state.saved_bounds("summary-panel"), (LivePanelBounds{1440, 100, 480, 500}));
  EXPECT_EQ(read_all(*app.roaming / "live-panel-layout.json"),
            "{\n  \"schema_version\": 1,\n"
            "  \"translation\": {\n    \"x\": 28,\n    \"y\": 96,\n    \"width\": 720,\n    \"height\": 320\n  },\n"
            "  \"summary\": {\n    \"x\": 1440,\n    \"y\": 100,\n    \"width\": 480,\n    \"height\": 500\n  },\n"
            "  \"control\": null,\n  \"control_layout_version\": 1\n}\n");
  EXPECT_EQ(entries_in(*app.roaming), 1u);  // no temporary file stays behind

  // Bounds that need no clamp are not applied again.
  summary->applied = 0;
  ASSERT_TRUE(save_live_panel_layout(app, state, "summary-panel"));
  EXPECT_EQ(summary->applied, 0);
}

TEST(LivePanelLayoutSave, FailsWithItsCodeAndKeepsTheOldFile) {
  struct Case {
    std::string name;
    std::string label;
    std::function<void(testing::FakePanelApplication&, testing::FakePanelWindow&)> break_it;
    std::string error;
    bool layout_changed;
  };
  const std::vector<Case> cases = {
      {"not a secondary window", "main", [](auto&, auto&) {}, "live_panel_unavailable", false},
      {"window not built", "translation-panel", [](auto&, auto&) {}, "live_panel_unavailable", false},
      {"no monitor",
       "summary-panel",
       [](auto&, auto& w) { w.current.reset(); },
       "live_panel_resize_unavailable",
       false},
      {"bounds unreadable", "summary-panel", [](auto&, auto& w) { w.fail_reads = true; },
       "live_panel_resize_unavailable", false},
      {"clamped bounds cannot be applied",
       "summary-panel",
       [](auto&, auto& w) {
         w.bounds.x = -100;
         w.fail_set_position = true;
       },
       "live_panel_resize_unavailable", false},
      {"roaming folder unknown", "summary-panel", [](auto& a, auto&) { a.roaming.reset(); },
       "live_panel_layout_unavailable", true},
      {"roaming folder below a file",
       "summary-panel",
       [](auto& a, auto&) {
         std::ofstream(*a.roaming / "file") << "x";
         a.roaming = *a.roaming / "file" / "ai.vorn.vizez";
       },
       "live_panel_layout_unavailable", true},
      {"layout path taken by a folder",
       "summary-panel",
       [](auto& a, auto&) {
         std::filesystem::remove(*a.roaming / "live-panel-layout.json");
         std::filesystem::create_directories(*a.roaming / "live-panel-layout.json" / "inside");
       },
       "live_panel_layout_unavailable", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempFolder folder;
    testing::FakePanelApplication app;
    app.roaming = folder.path();
    std::ofstream(folder.path() / "live-panel-layout.json") << "old";
    LivePanelState state;
    auto window = app.add_window("summary-panel", {100, 100, 480, 500}, kScreen);
    c.break_it(app, *window);

    auto saved = save_live_panel_layout(app, state, c.label);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code, c.error);
    // A failure after the layout was updated keeps it, so the next save writes it.
    EXPECT_EQ(state.saved_bounds("summary-panel").has_value(), c.layout_changed);
    if (std::filesystem::is_regular_file(folder.path() / "live-panel-layout.json")) {
      EXPECT_EQ(read_all(folder.path() / "live-panel-layout.json"), "old");
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
  }
}

TEST(LivePanelLayoutSave, ShutdownSavesEveryExistingSecondaryWindow) {
  test_support::TempFolder folder;
  testing::FakePanelApplication app;
  app.roaming = folder.path();
  LivePanelState state;
  app.add_window("recording-control", {750, 48, 480, 176}, kScreen);
  app.add_window("translation-panel", {28, 96, 720, 320}, kScreen);

  save_open_live_panel_layouts(app, state);
  auto layout = parse_live_panel_layout(read_all(folder.path() / "live-panel-layout.json"));
  EXPECT_EQ(layout.translation, (LivePanelBounds{28, 96, 720, 320}));
  EXPECT_EQ(layout.summary, std::nullopt);
  EXPECT_EQ(layout.control, (LivePanelBounds{750, 48, 480, 176}));
  EXPECT_EQ(app.lookup_log(), (std::vector<std::string>{"translation-panel", "translation-panel", "summary-panel",
                                                         "recording-control", "recording-control"}));
}

// A manual clock that also counts the sleeps begun, so a test knows when the saver has finished a check and
// waits for the next one.
class CountingClock final : public platform::Clock {
 public:
  TimePoint now() const override { return clock_.now(); }
  std::int64_t wall_now_ms() const override { return clock_.wall_now_ms(); }
  void sleep_until(TimePoint deadline) override {
    {
      std::lock_guard lock(mutex_);
      ++sleeps_;
      changed_.notify_all();
    }
    clock_.sleep_until(deadline);
  }
  void advance(Duration d) { clock_.advance(d); }
  void wait_for_sleeps(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return sleeps_ >= count; });
  }

 private:
  platform::ManualClock clock_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  int sleeps_ = 0;
};

TEST(LivePanelLayoutSaver, SavesEachWindowAtTheFirstCheckAfterItSettled) {
  struct Step {
    std::chrono::milliseconds at;         // clock time of the step
    std::vector<std::string> scheduled;   // windows moved at that time
  };
  struct Case {
    std::string name;
    std::vector<Step> moves;
    // Saves seen after each check at 250, 500, 750 ms: the labels saved by then, in order.
    std::vector<std::vector<std::string>> saved_after_check;
  };
  const std::vector<Case> cases = {
      {"one move, saved at the first check", {{0ms, {"summary-panel"}}}, {{"summary-panel"}}},
      {"moved again before the check",
       {{0ms, {"summary-panel"}}, {100ms, {"summary-panel"}}},
       {{}, {"summary-panel"}}},
      {"moving continuously",
       {{0ms, {"summary-panel"}}, {200ms, {"summary-panel"}}, {400ms, {"summary-panel"}}},
       {{}, {}, {"summary-panel"}}},
      {"two settled windows in one check",
       {{0ms, {"summary-panel", "translation-panel"}}},
       {{"summary-panel", "translation-panel"}}},
      {"one settles earlier",
       {{0ms, {"summary-panel", "recording-control"}}, {100ms, {"recording-control"}}},
       {{"summary-panel"}, {"summary-panel", "recording-control"}}},
      {"other labels ignored", {{0ms, {"main"}}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempFolder folder;
    testing::FakePanelApplication app;
    app.roaming = folder.path();
    for (auto label : kSecondaryWindowLabels) app.add_window(std::string(label), {100, 100, 560, 320}, kScreen);
    CountingClock clock;
    LivePanelState state(clock);

    std::chrono::milliseconds now{0};
    std::size_t next_move = 0;
    std::size_t checks_done = 0;
    auto move_until = [&](std::chrono::milliseconds until) {
      while (next_move < c.moves.size() && c.moves[next_move].at <= until) {
        // The saver takes its deadline from the clock: let it start its sleep before time moves on.
        if (state.saver_running()) clock.wait_for_sleeps(static_cast<int>(checks_done + 1));
        clock.advance(c.moves[next_move].at - now);
        now = c.moves[next_move].at;
        for (const auto& label : c.moves[next_move].scheduled) schedule_live_panel_layout_save(app, state, label);
        ++next_move;
      }
    };
    move_until(0ms);
    EXPECT_EQ(state.saver_running(), !c.saved_after_check.empty());
    for (std::size_t check = 0; check < c.saved_after_check.size(); ++check) {
      auto check_at = std::chrono::milliseconds(250 * (check + 1));
      move_until(check_at - 1ms);
      clock.wait_for_sleeps(static_cast<int>(check + 1));
      clock.advance(check_at - now);
      now = check_at;
      if (check + 1 < c.saved_after_check.size()) {
        clock.wait_for_sleeps(static_cast<int>(check + 2));
      } else {
        state.join_saver_threads();
      }
      checks_done = check + 1;
      EXPECT_EQ(app.lookup_log(), c.saved_after_check[check]) << "after the check at " << check_at.count() << " ms";
    }
    EXPECT_FALSE(state.saver_running());
    if (!c.saved_after_check.empty()) {
      auto layout = parse_live_panel_layout(read_all(folder.path() / "live-panel-layout.json"));
      for (const auto& label : c.saved_after_check.back()) {
        EXPECT_EQ(*layout_entry(layout, label), (LivePanelBounds{100, 100, 560, 320})) << label;
      }
    }
  }
}

TEST(LivePanelLayoutSaver, AMoveAfterTheSaverEndedStartsANewOne) {
  test_support::TempFolder folder;
  testing::FakePanelApplication app;
  app.roaming = folder.path();
  app.add_window("summary-panel", {100, 100, 480, 300}, kScreen);
  platform::ManualClock clock;  // sleeps pass at once
  LivePanelState state(clock);

  schedule_live_panel_layout_save(app, state, "summary-panel");
  state.join_saver_threads();
  EXPECT_FALSE(state.saver_running());
  app.windows["summary-panel"]->bounds.x = 300;
  schedule_live_panel_layout_save(app, state, "summary-panel");
  state.join_saver_threads();
  EXPECT_EQ(parse_live_panel_layout(read_all(folder.path() / "live-panel-layout.json")).summary,
            (LivePanelBounds{300, 100, 480, 300}));
  EXPECT_FALSE(state.pending_layout_save("summary-panel"));
}

}  // namespace
}  // namespace vornai_vizez_desktop::host
