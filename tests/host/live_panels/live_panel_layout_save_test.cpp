/*
 * Covers the three ways a panel layout reaches the disk: a direct save, the save at shutdown and
 * the delayed save by a background saver. A save reads the window's bounds, clamps them to the
 * work area, applies them to the window if the clamp changed them, updates the layout held in the
 * state and then writes that whole layout as JSON. A failure before the state update leaves the
 * state alone, and a later one keeps the new bounds in memory. The saver tests move the clock by
 * hand and use the application's log of state queries to see which windows were saved, and when.
 */
#include "host/live_panels/live_panel_layout_save.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/live_panels/panel_program.hpp"
#include "host/live_panels/panel_size_limits.hpp"
#include "platform/testing/manual_clock.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::host {
namespace {

using namespace std::chrono_literals;

const LivePanelBounds kLayoutScreen{0, 0, 1920, 1080};

using testing::PanelProgram;

// On the loop thread, as the hide command and the shutdown save, so that a failed request answers its failure.
Result<void> save_on_loop(PanelProgram& program, LivePanelState& state, const std::string& label) {
  Result<void> saved;
  // The lambda writes to a local by reference and the next line returns it, so this relies on
  // on_loop coming back only after the lambda has run.
  program.on_loop([&] { saved = save_live_panel_layout(program.app, state, label); });
  return saved;
}

// A file that cannot be opened reads as an empty string, so a comparison with the expected text
// fails instead of the helper.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::size_t entries_in(const std::filesystem::path& folder) {
  // The empty braces make a default directory iterator, which is the end marker. Subfolders count
  // as one entry each and are not entered.
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(LivePanelLayoutSave, StoresTheClampedBoundsAndWritesTheWholeLayout) {
  PanelProgram program;  // its roaming folder is created by the save
  LivePanelState& state = *program.state;
  LivePanelLayout earlier;
  earlier.translation = LivePanelBounds{28, 96, 720, 320};
  // The translation entry comes from an earlier layout and has no window here; saving the summary
  // must carry it over into the file.
  state.replace_layout(earlier);
  // The right edge would be at 1800 + 480 = 2280, beyond the 1920 wide screen, so the save has to
  // move the window to x 1440.
  program.add_window("summary-panel", {1800, 100, 480, 500}, kLayoutScreen);

  ASSERT_TRUE(save_on_loop(program, state, "summary-panel"));
  EXPECT_EQ(program.bounds("summary-panel"), (LivePanelBounds{1440, 100, 480, 500}));  // moved back inside, applied
  EXPECT_EQ(state.saved_bounds("summary-panel"), (LivePanelBounds{1440, 100, 480, 500}));
  // Compared as exact text, which pins the order of the keys, the indentation and the final
  // newline. A panel that has no saved bounds is written as null, not left out.
  EXPECT_EQ(read_all(program.roaming() / "live-panel-layout.json"),
            "{\n  \"schema_version\": 1,\n"
            "  \"translation\": {\n    \"x\": 28,\n    \"y\": 96,\n    \"width\": 720,\n    \"height\": 320\n  },\n"
            "  \"summary\": {\n    \"x\": 1440,\n    \"y\": 100,\n    \"width\": 480,\n    \"height\": 500\n  },\n"
            "  \"control\": null,\n  \"control_layout_version\": 1\n}\n");
  EXPECT_EQ(entries_in(program.roaming()), 1u);  // no temporary file stays behind

  // Bounds that need no clamp are not applied again.
  const int applied = program.sizes_applied("summary-panel");
  // The window now ends at 1440 + 480 = 1920, exactly on the screen's edge, which counts as
  // inside.
  ASSERT_TRUE(save_on_loop(program, state, "summary-panel"));
  EXPECT_EQ(program.sizes_applied("summary-panel"), applied);
}

TEST(LivePanelLayoutSave, FailsWithItsCodeAndKeepsTheOldFile) {
  struct Case {
    std::string name;
    std::string label;
    std::function<void(PanelProgram&)> break_it;
    std::string error;
    // Tells whether the failure comes after the state was updated. The cases that break the window
    // or its monitor fail before that; those that break the folder or the file fail after it.
    bool layout_changed;
  };
  const std::vector<Case> cases = {
      {"not a secondary window", "main", [](auto&) {}, "live_panel_unavailable", false},
      {"window not built", "translation-panel", [](auto&) {}, "live_panel_unavailable", false},
      {"no monitor",
       "summary-panel",
       [](auto& p) {
         p.app.set_window_monitor("summary-panel", std::nullopt);
         p.app.set_monitors({});
       },
       "live_panel_resize_unavailable",
       false},
      {"bounds unreadable", "summary-panel", [](auto& p) { p.app.fail_next("state", "window_gone"); },
       "live_panel_resize_unavailable", false},
      {"clamped bounds cannot be applied",
       "summary-panel",
       [](auto& p) {
         // A position off the screen forces the clamp to change the bounds; otherwise the save
         // would have no position to set and could not fail there.
         ASSERT_TRUE(p.app.get_window("summary-panel")->set_outer_position(-100, 100));
         p.on_loop([] {});  // the move above has been carried out
         // Armed only after the earlier move is done, since that move uses the same request and
         // would otherwise take the failure itself.
         p.app.fail_next("set_outer_position", "window_gone");
       },
       "live_panel_resize_unavailable", false},
      {"roaming folder unknown", "summary-panel", [](auto&) { testing::FreshHome::lose(); },
       "live_panel_layout_unavailable", true},
      {"roaming folder below a file",
       "summary-panel",
       [](auto& p) {
         // With a regular file as the configuration folder, no folder can be created beneath it.
         std::ofstream(p.folder.path() / "file") << "x";
         ::setenv("XDG_CONFIG_HOME", (p.folder.path() / "file").c_str(), 1);
       },
       "live_panel_layout_unavailable", true},
      {"layout path taken by a folder",
       "summary-panel",
       [](auto& p) {
         std::filesystem::remove(p.roaming() / "live-panel-layout.json");
         // The folder gets a child, so it is not empty and no file can take its place.
         std::filesystem::create_directories(p.roaming() / "live-panel-layout.json" / "inside");
       },
       "live_panel_layout_unavailable", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PanelProgram program;
    LivePanelState& state = *program.state;
    std::filesystem::create_directories(program.roaming());
    // The known content shows whether a failed save touched the existing file.
    std::ofstream(program.roaming() / "live-panel-layout.json") << "old";
    program.add_window("summary-panel", {100, 100, 480, 500}, kLayoutScreen);
    c.break_it(program);

    auto saved = save_on_loop(program, state, c.label);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code, c.error);
    // A failure after the layout was updated keeps it, so the next save writes it.
    EXPECT_EQ(state.saved_bounds("summary-panel").has_value(), c.layout_changed);
    // One case puts a folder at this path, which leaves no old text to compare.
    if (std::filesystem::is_regular_file(program.roaming() / "live-panel-layout.json")) {
      EXPECT_EQ(read_all(program.roaming() / "live-panel-layout.json"), "old");
    }
    for (const auto& entry : std::filesystem::directory_iterator(program.roaming())) {
      // A failed save has to clean up its temporary file as well, not only a successful one.
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    }
  }
}

TEST(LivePanelLayoutSave, ShutdownSavesEveryExistingSecondaryWindow) {
  PanelProgram program;
  // The control window is added before the translation window, the reverse of the order expected
  // below, so that order cannot come from the order of adding. The summary window is left out, and
  // its absence must not stop the other saves.
  program.add_window("recording-control", {750, 48, 480, 176}, kLayoutScreen);
  program.add_window("translation-panel", {28, 96, 720, 320}, kLayoutScreen);

  program.on_loop([&] { save_open_live_panel_layouts(program.app, *program.state); });
  auto layout = parse_live_panel_layout(read_all(program.roaming() / "live-panel-layout.json"));
  EXPECT_EQ(layout.translation, (LivePanelBounds{28, 96, 720, 320}));
  EXPECT_EQ(layout.summary, std::nullopt);
  EXPECT_EQ(layout.control, (LivePanelBounds{750, 48, 480, 176}));
  // In the saving order, only the windows that exist.
  EXPECT_EQ(program.app.state_queries(), (std::vector<std::string>{"translation-panel", "recording-control"}));
}

// A manual clock that also counts the sleeps begun, so a test knows when the saver has finished a check and
// waits for the next one.
class CountingClock final : public platform::Clock {
 public:
  TimePoint now() const override { return clock_.now(); }
  std::int64_t wall_now_ms() const override { return clock_.wall_now_ms(); }
  using Clock::sleep_until;
  bool sleep_until(TimePoint deadline, std::stop_token stop) override {
    {
      // The lock is released before the actual sleep begins; holding it would block
      // wait_for_sleeps for as long as the saver sleeps.
      std::lock_guard lock(mutex_);
      ++sleeps_;
      changed_.notify_all();
    }
    // The deadline is a fixed point in time, so if a test advances the clock between the count
    // above and this call, the sleep still ends.
    return clock_.sleep_until(deadline, std::move(stop));
  }
  void advance(Duration d) { clock_.advance(d); }
  void wait_for_sleeps(int count) {
    std::unique_lock lock(mutex_);
    // The count covers the clock's whole life and is compared with at least, so a sleep that began
    // before this call is not missed.
    changed_.wait(lock, [&] { return sleeps_ >= count; });
  }

 private:
  // Here a sleep must last until a test advances the time, unlike the program's own clock, whose
  // sleeps pass at once.
  platform::ManualClock clock_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  int sleeps_ = 0;
};

// The saver checks every 250 ms and saves the windows that have not moved lately. A move 250 ms
// before a check is old enough to be saved, and one 150 ms before it is not. Once nothing is
// pending the saver ends.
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
  // In the case where one settles earlier, the summary moved at 0 ms and is saved at 250 ms, while
  // the control moved again at 100 ms and has to wait for the check at 500 ms. The expected lists
  // are cumulative, so the second repeats the summary. An empty outer list means that no saver may
  // start at all.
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
    PanelProgram program;
    // These bounds lie inside the screen and within the size limits of the saved panels, so a save
    // stores them unchanged.
    for (auto label : kSecondaryWindowLabels) program.add_window(std::string(label), {100, 100, 560, 320}, kLayoutScreen);
    CountingClock clock;
    // A state of its own is used instead of the program's, so that the saver sleeps on the
    // counting clock.
    LivePanelState state(clock);
    auto& app = program.app;

    std::chrono::milliseconds now{0};
    std::size_t next_move = 0;
    std::size_t checks_done = 0;
    // Carries out the moves due up to the given time and brings the clock to each one first. After
    // n finished checks the saver is in sleep n + 1, which is the number waited for.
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
    // The saver starts with the first accepted label; main is ignored and leaves it stopped.
    EXPECT_EQ(state.saver_running(), !c.saved_after_check.empty());
    for (std::size_t check = 0; check < c.saved_after_check.size(); ++check) {
      auto check_at = std::chrono::milliseconds(250 * (check + 1));
      // Stops 1 ms short of the check, so that the moves come before it and the clock reaches the
      // check time only in the advance below.
      move_until(check_at - 1ms);
      clock.wait_for_sleeps(static_cast<int>(check + 1));
      clock.advance(check_at - now);
      now = check_at;
      if (check + 1 < c.saved_after_check.size()) {
        // The start of the next sleep is the sign that this check is finished. After the last
        // check there is no further sleep to wait for, so the thread is joined instead; joining
        // earlier would hang, because the clock stands still while the test waits.
        clock.wait_for_sleeps(static_cast<int>(check + 2));
      } else {
        state.join_saver_threads();
      }
      checks_done = check + 1;
      // A save reads the window's state once, so this log lists the saved labels in order, and a
      // save made too early or twice would show up in it.
      EXPECT_EQ(app.state_queries(), c.saved_after_check[check]) << "after the check at " << check_at.count() << " ms";
    }
    EXPECT_FALSE(state.saver_running());
    if (!c.saved_after_check.empty()) {
      auto layout = parse_live_panel_layout(read_all(program.roaming() / "live-panel-layout.json"));
      for (const auto& label : c.saved_after_check.back()) {
        EXPECT_EQ(*layout_entry(layout, label), (LivePanelBounds{100, 100, 560, 320})) << label;
      }
    }
  }
}

TEST(LivePanelLayoutSaver, AMoveAfterTheSaverEndedStartsANewOne) {
  PanelProgram program;  // its clock's sleeps pass at once
  program.add_window("summary-panel", {100, 100, 480, 300}, kLayoutScreen);
  auto& app = program.app;
  LivePanelState& state = *program.state;

  schedule_live_panel_layout_save(app, state, "summary-panel");
  // Waits for the first saver to save and end, so the move below finds none running and its
  // schedule call has to start another.
  state.join_saver_threads();
  EXPECT_FALSE(state.saver_running());
  ASSERT_TRUE(app.get_window("summary-panel")->set_outer_position(300, 100));
  schedule_live_panel_layout_save(app, state, "summary-panel");
  state.join_saver_threads();
  EXPECT_EQ(parse_live_panel_layout(read_all(program.roaming() / "live-panel-layout.json")).summary,
            (LivePanelBounds{300, 100, 480, 300}));
  // The pending entry must be gone after the save, or a later saver would find work that is
  // already done.
  EXPECT_FALSE(state.pending_layout_save("summary-panel"));
}

}  // namespace
}  // namespace vornai_vizez_desktop::host
