/*
 * Sends the resize and nudge commands through their routes with JSON arguments and a calling
 * window, then checks bounds, rejections and the saved layout. A gesture is a begin, some updates
 * and an end: the begin fixes the start bounds, work area, limits and scale in a session stored by
 * window label, each update is computed from that session, and the end removes it and saves. A
 * nudge needs no session; it moves the window at once and leaves the saving to a background saver,
 * which has to be joined before the file is read.
 */
#include "host/live_panels/live_panel_commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "host/live_panels/live_panel_layout_save.hpp"
#include "host/live_panels/live_panel_state.hpp"
#include "host/live_panels/panel_program.hpp"
#include "host/live_panels/panel_resize_session.hpp"
#include "host/live_panels/panel_size_limits.hpp"
#include "platform/testing/manual_clock.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::host {
namespace {

const LivePanelBounds kScreen{0, 0, 1920, 1080};

using testing::monitor_with_work_area;

// The program's routes over the fake shell; the state lives in the registry as it does in the program.
struct Fixture {
  // Members are initialized in the order of declaration, and the three below refer to or are built
  // from the program, so it has to stay first.
  testing::PanelProgram program{kScreen};
  shell::FakeApplication& app = program.app;
  std::vector<CommandRoute> routes = live_panel_command_routes(program.app);
  std::shared_ptr<LivePanelState>& state = program.state;

  // The window argument is the label of the caller, and the commands act on that window: no label
  // is passed in the JSON.
  testing::PanelProgram::Answer call(const std::string& name, nlohmann::json arguments, const std::string& window) {
    return program.call(routes, name, std::move(arguments), window);
  }
};

// Coordinates are given before scaling: at scale 2 a travel of 100 moves an edge by 200 pixels, as
// in the case that goes from 1000 to 1200 wide.
nlohmann::json pointer(double x, double y) { return {{"pointerX", x}, {"pointerY", y}}; }

// A dragged edge moves while the opposite edge stays put, within the size limits and the work
// area. Dragging west from x 100 and width 800 holds the right edge at 900, so the smallest width
// of 480 puts x at 420. Dragging north from y 600 and height 176 holds the bottom at 776, so the
// largest height of 320 puts y at 456, well before the top of the screen is reached.
TEST(LivePanelResize, MovesTheDraggedEdgesFromTheGesturesStart) {
  struct Case {
    std::string name;
    std::string label;
    LivePanelBounds start;
    LivePanelBounds area;
    double scale;
    std::string direction;
    std::vector<std::pair<double, double>> updates;  // pointer positions after a begin at 0, 0
    LivePanelBounds result;
  };
  // The scale 1.25 cases pin the rounding: a travel of 10 gives 12.5, which becomes 13 and a width
  // of 493. The area cases pin the outer edge: a window at x 1000 on a 1920 wide area can grow to
  // 920 and no further. For a window that starts at x -100, a travel of zero is enough to bring it
  // to x 0.
  const std::vector<Case> cases = {
      {"east at scale 1", "summary-panel", {0, 0, 480, 500}, kScreen, 1, "east", {{100, 0}}, {0, 0, 580, 500}},
      {"east at scale 2", "summary-panel", {0, 0, 1000, 700}, {0, 0, 3840, 2160}, 2, "east", {{100, 0}},
       {0, 0, 1200, 700}},
      {"east at scale 2 within the limits", "translation-panel", {0, 0, 1120, 640}, {0, 0, 3840, 2160}, 2, "east",
       {{100, 0}}, {0, 0, 1320, 640}},
      {"12.5 rounds away from zero", "summary-panel", {0, 0, 480, 500}, kScreen, 1.25, "east", {{10, 0}},
       {0, 0, 493, 500}},
      {"every update from the start", "summary-panel", {0, 0, 480, 500}, kScreen, 1.25, "east",
       {{2, 0}, {2, 0}, {-2, 0}, {2, 0}}, {0, 0, 483, 500}},
      {"east stops at the largest width", "summary-panel", {0, 0, 480, 500}, kScreen, 1, "east", {{5000, 0}},
       {0, 0, 1200, 500}},
      {"east stops at the area's right edge", "summary-panel", {1000, 0, 480, 500}, kScreen, 1, "east",
       {{5000, 0}}, {1000, 0, 920, 500}},
      {"west to the right stops at the smallest width", "summary-panel", {100, 0, 800, 500}, kScreen, 1, "west",
       {{5000, 0}}, {420, 0, 480, 500}},
      {"west to the left", "summary-panel", {500, 0, 480, 500}, kScreen, 1, "west", {{-100, 0}},
       {400, 0, 580, 500}},
      {"north stops at the area's top", "summary-panel", {0, 300, 480, 400}, {0, 40, 1920, 980}, 1, "north",
       {{0, -5000}}, {0, 40, 480, 660}},
      {"north stops at the largest height first", "recording-control", {0, 600, 480, 176}, kScreen, 1, "north",
       {{0, -5000}}, {0, 456, 480, 320}},
      {"southeast", "summary-panel", {10, 20, 480, 300}, kScreen, 1, "southeast", {{30, 40}}, {10, 20, 510, 340}},
      {"northwest", "summary-panel", {100, 200, 480, 300}, kScreen, 1, "northwest", {{-30, -40}},
       {70, 160, 510, 340}},
      {"south ignores horizontal travel", "summary-panel", {0, 0, 480, 300}, kScreen, 1, "south", {{300, 50}},
       {0, 0, 480, 350}},
      {"recording control on a narrow monitor", "recording-control", {0, 0, 480, 176}, {0, 0, 600, 1080}, 1,
       "east", {{5000, 0}}, {0, 0, 600, 176}},
      {"recording control at scale 2 keeps its scaled minimum", "recording-control", {0, 0, 800, 352},
       {0, 0, 3840, 2160}, 2, "east", {{10, 0}}, {0, 0, 800, 352}},
      {"a window partly outside is moved inside by the first update", "summary-panel", {-100, 0, 480, 500},
       kScreen, 1, "east", {{0, 0}}, {0, 0, 480, 500}},
      {"largest coordinate accepted", "summary-panel", {0, 0, 480, 500}, kScreen, 1, "east", {{10'000'000, 0}},
       {0, 0, 1200, 500}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cast drops the fraction, so 1.25 becomes 1 and differs, while 1 and 2 are equal to
    // themselves and go through the commands below.
    if (c.scale != static_cast<int>(c.scale)) {
      // The shell gives whole scale factors only (GTK 3); a fractional one reaches the gesture's arithmetic as the
      // begin would fix it.
      auto limits = *panel_size_limits(c.label, c.scale);
      // The start bounds are clamped before they enter the session, because every later result is
      // measured from them.
      PanelResizeSession session{*parse_panel_resize_direction(c.direction), 0, 0, c.scale,
                                 clamp_panel_bounds(c.start, limits, c.area), c.area, limits};
      LivePanelBounds bounds = c.start;
      // Each pass replaces the bounds with a result computed from the session, so only the last
      // pointer position counts. With updates 2, 2, -2, 2 at scale 1.25 the last one gives 2.5,
      // rounded to 3, and a width of 483; adding up the steps would give 486.
      for (auto [x, y] : c.updates) bounds = resized_panel_bounds(session, x, y);
      EXPECT_EQ(bounds, c.result);
      continue;
    }
    Fixture f;
    f.program.add_window(c.label, c.start, c.area, static_cast<int>(c.scale));
    auto begun = f.call("begin_live_panel_resize", {{"direction", c.direction}, {"pointerX", 0}, {"pointerY", 0}},
                        c.label);
    ASSERT_TRUE(begun.resolved) << begun.rejection;
    EXPECT_EQ(f.program.bounds(c.label), c.start);  // the begin changes nothing
    // Changes of the monitor during the gesture are not seen: the begin fixed them.
    f.app.set_window_monitor(c.label, monitor_with_work_area({0, 0, 100, 100}));
    // If an update read the scale again, a travel of 100 would count as 700 pixels, and the 100 by
    // 100 area set above would squeeze the window. The expected results hold only when both come
    // from the session.
    f.app.set_window_scale(c.label, 7);
    for (auto [x, y] : c.updates) {
      auto updated = f.call("update_live_panel_resize", pointer(x, y), c.label);
      ASSERT_TRUE(updated.resolved) << updated.rejection;
    }
    EXPECT_EQ(f.program.bounds(c.label), c.result);
  }
}

// A refused command must leave the window's bounds alone and, unless it is the end, the gesture
// too. The cases also pin the order of the checks: a pointer out of range sent from main answers
// live_panel_resize_unavailable, not live_panel_unavailable, so the pointer is checked before the
// caller.
TEST(LivePanelResize, RefusesWithItsCodesAndKeepsTheGestureAsItWas) {
  struct Case {
    std::string name;
    std::string command;
    nlohmann::json arguments;
    std::string window;
    // Runs after both windows exist and just before the command, so a failure armed here meets the
    // command under test.
    std::function<void(Fixture&)> prepare;
    std::string rejection;
  };
  auto none = [](Fixture&) {};
  // Leaves a gesture for summary-panel alone, which is why an update sent from translation-panel
  // finds none.
  auto begin_east = [](Fixture& f) {
    f.call("begin_live_panel_resize", {{"direction", "east"}, {"pointerX", 0}, {"pointerY", 0}}, "summary-panel");
  };
  const nlohmann::json east{{"direction", "east"}, {"pointerX", 0}, {"pointerY", 0}};
  // The coordinate limit is inclusive: 10'000'000 is accepted in the test above and 10'000'001 is
  // refused here, with the negative side alike. Directions must match exactly, including case and
  // blanks. An argument of the wrong type is refused with a message that names the key instead of
  // one of the panel codes.
  const std::vector<Case> cases = {
      {"begin from main", "begin_live_panel_resize", east, "main", none, "live_panel_unavailable"},
      {"direction with a capital", "begin_live_panel_resize",
       {{"direction", "East"}, {"pointerX", 0}, {"pointerY", 0}}, "summary-panel", none,
       "live_panel_resize_unavailable"},
      {"direction with blanks", "begin_live_panel_resize",
       {{"direction", " east"}, {"pointerX", 0}, {"pointerY", 0}}, "summary-panel", none,
       "live_panel_resize_unavailable"},
      {"pointer too far", "begin_live_panel_resize",
       {{"direction", "east"}, {"pointerX", 10'000'001}, {"pointerY", 0}}, "summary-panel", none,
       "live_panel_resize_unavailable"},
      {"pointer as text", "begin_live_panel_resize", {{"direction", "east"}, {"pointerX", "1"}, {"pointerY", 0}},
       "summary-panel", none,
       "invalid args `pointerX` for command `begin_live_panel_resize`: invalid type: string \"1\", expected f64"},
      {"begin without a monitor", "begin_live_panel_resize", east, "summary-panel",
       [](Fixture& f) {
         // The window's own monitor and the whole monitor list are both removed, so there is
         // nothing left to take a work area from.
         f.app.set_window_monitor("summary-panel", std::nullopt);
         f.app.set_monitors({});
       },
       "live_panel_resize_unavailable"},
      // The bounds and the scale factor come in one read of the window's state.
      {"begin with unreadable bounds", "begin_live_panel_resize", east, "summary-panel",
       [](Fixture& f) { f.app.fail_next("state", "window_gone"); }, "live_panel_resize_unavailable"},
      {"begin with unreadable scale and no primary monitor", "begin_live_panel_resize", east, "summary-panel",
       [](Fixture& f) {
         f.app.set_monitors({});
         f.app.fail_next("state", "window_gone");
       },
       "live_panel_resize_unavailable"},
      {"update before any begin", "update_live_panel_resize", pointer(1, 1), "summary-panel", none,
       "live_panel_resize_unavailable"},
      {"update after the end", "update_live_panel_resize", pointer(1, 1), "summary-panel",
       [&](Fixture& f) {
         begin_east(f);
         f.call("end_live_panel_resize", nlohmann::json::object(), "summary-panel");
       },
       "live_panel_resize_unavailable"},
      {"update of another window's gesture", "update_live_panel_resize", pointer(1, 1), "translation-panel",
       begin_east, "live_panel_resize_unavailable"},
      {"update from main", "update_live_panel_resize", pointer(1, 1), "main", begin_east, "live_panel_unavailable"},
      {"update with a bad pointer comes first", "update_live_panel_resize", pointer(-10'000'001, 1), "main",
       begin_east, "live_panel_resize_unavailable"},
      {"update that cannot be applied", "update_live_panel_resize", pointer(1, 1), "summary-panel",
       [&](Fixture& f) {
         begin_east(f);
         // Armed after the begin so that it meets the update's own request. The window must then
         // still be 480 by 500, although the pointer had travelled.
         f.app.fail_next("set_inner_size", "window_gone");
       },
       "live_panel_resize_unavailable"},
      {"end from main", "end_live_panel_resize", nlohmann::json::object(), "main", none, "live_panel_unavailable"},
      {"end whose save fails", "end_live_panel_resize", nlohmann::json::object(), "summary-panel",
       [&](Fixture& f) {
         begin_east(f);
         // The folder is lost after the begin, so there is a gesture to remove when the save
         // fails.
         testing::FreshHome::lose();
       },
       "live_panel_layout_unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.program.add_window("summary-panel", {0, 0, 480, 500}, kScreen);
    f.program.add_window("translation-panel", {0, 0, 560, 300}, kScreen);
    // Read before the preparation, so a begin made there is also held to changing nothing.
    auto bounds_before = f.program.bounds("summary-panel");
    c.prepare(f);
    // Read after the preparation, because several cases begin a gesture there and one also ends
    // it. An update that cannot be applied therefore expects the gesture to remain, and a failed
    // end expects it gone.
    auto before = f.state->find_resize_session("summary-panel").has_value();

    auto answer = f.call(c.command, c.arguments, c.window);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.rejection, c.rejection);
    EXPECT_EQ(f.program.bounds("summary-panel"), bounds_before);
    // Only the end removes a gesture, even when its save fails.
    EXPECT_EQ(f.state->find_resize_session("summary-panel").has_value(),
              before && c.command != "end_live_panel_resize");
  }
}

// An end without a begin is not an error: it saves the window's present bounds.
TEST(LivePanelResize, EndForgetsTheGestureAndSavesTheLayout) {
  for (bool begun : {true, false}) {
    SCOPED_TRACE(begun ? "after a gesture" : "without a begin");
    Fixture f;
    f.program.add_window("summary-panel", {0, 0, 480, 500}, kScreen);
    if (begun) {
      f.call("begin_live_panel_resize", {{"direction", "east"}, {"pointerX", 0}, {"pointerY", 0}}, "summary-panel");
      f.call("update_live_panel_resize", pointer(100, 0), "summary-panel");
    }
    auto ended = f.call("end_live_panel_resize", nlohmann::json::object(), "summary-panel");
    ASSERT_TRUE(ended.resolved) << ended.rejection;
    EXPECT_FALSE(f.state->find_resize_session("summary-panel"));
    auto saved = load_live_panel_layout().summary;
    // At scale 1 a travel of 100 to the east turns 480 into 580 and leaves the height at 500. The
    // file is read right after the answer without joining a thread, so the end must have saved
    // before it resolved.
    EXPECT_EQ(saved, (LivePanelBounds{0, 0, begun ? 580u : 480u, 500}));
  }
}

// Offsets are scaled, rounded away from zero and added to the position, and the result is kept
// inside the work area. At scale 2 an offset of 10 and -10 moves a window from 500, 500 to 520,
// 480.
TEST(LivePanelNudge, MovesTheWindowByScaledOffsetsAndSchedulesASave) {
  struct Case {
    std::string name;
    LivePanelBounds start;
    int scale;
    nlohmann::json offsets;
    std::function<void(Fixture&)> prepare;
    std::optional<LivePanelBounds> result;  // none: refused
    // The code depends on the stage that failed: bad offsets, a missing monitor or an unreadable
    // window give the move code, while a failure to apply the new bounds gives the resize code.
    std::string rejection;
  };
  auto none = [](Fixture&) {};
  // The first case shows that even zero offsets clamp: a 480 wide window on a 1920 wide screen can
  // start at 1440 at most, so x 1700 becomes 1440 and y -20 becomes 0. In the second, -0.5 rounds
  // to -1 and x goes from 500 to 499.
  const std::vector<Case> cases = {
      {"zero offsets move a window back inside", {1700, -20, 480, 300}, 1, {{"offsetX", 0}, {"offsetY", 0}}, none,
       LivePanelBounds{1440, 0, 480, 300}, ""},
      {"-0.5 at scale 1 is one pixel left", {500, 500, 480, 300}, 1, {{"offsetX", -0.5}, {"offsetY", 0}}, none,
       LivePanelBounds{499, 500, 480, 300}, ""},
      {"offsets at scale 2", {500, 500, 480, 300}, 2, {{"offsetX", 10}, {"offsetY", -10}}, none,
       LivePanelBounds{520, 480, 480, 300}, ""},
      {"a gesture is neither needed nor touched", {500, 500, 480, 300}, 1, {{"offsetX", 1}, {"offsetY", 1}},
       [](Fixture& f) {
         // A gesture is open when the nudge arrives; the nudge must work all the same and leave it
         // in place.
         f.call("begin_live_panel_resize", {{"direction", "east"}, {"pointerX", 0}, {"pointerY", 0}},
                "summary-panel");
       },
       LivePanelBounds{501, 501, 480, 300}, ""},
      {"offset too far", {500, 500, 480, 300}, 1, {{"offsetX", 1}, {"offsetY", 10'000'001}}, none, std::nullopt,
       "live_panel_move_unavailable"},
      {"missing offsets name offsetX", {500, 500, 480, 300}, 1, nlohmann::json::object(), none, std::nullopt,
       "invalid args `offsetX` for command `nudge_live_panel_position`: command nudge_live_panel_position missing "
       "required key offsetX"},
      {"no monitor", {500, 500, 480, 300}, 1, {{"offsetX", 1}, {"offsetY", 1}},
       [](Fixture& f) {
         f.app.set_window_monitor("summary-panel", std::nullopt);
         f.app.set_monitors({});
       },
       std::nullopt, "live_panel_move_unavailable"},
      {"scale unreadable", {500, 500, 480, 300}, 1, {{"offsetX", 1}, {"offsetY", 1}},
       [](Fixture& f) { f.app.fail_next("state", "window_gone"); }, std::nullopt, "live_panel_move_unavailable"},
      // The bounds come in the same read as the scale factor, so an unreadable window is refused as a move.
      {"bounds unreadable", {500, 500, 480, 300}, 1, {{"offsetX", 1}, {"offsetY", 1}},
       [](Fixture& f) {
         f.app.set_monitors({});
         f.app.fail_next("state", "window_gone");
       },
       std::nullopt, "live_panel_move_unavailable"},
      {"cannot be applied", {500, 500, 480, 300}, 1, {{"offsetX", 1}, {"offsetY", 1}},
       [](Fixture& f) { f.app.fail_next("set_inner_size", "window_gone"); }, std::nullopt,
       "live_panel_resize_unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.program.add_window("summary-panel", c.start, kScreen, c.scale);
    c.prepare(f);
    // Read after the preparation, so the case that opens a gesture expects to find it again after
    // the nudge.
    auto had_gesture = f.state->find_resize_session("summary-panel").has_value();

    auto answer = f.call("nudge_live_panel_position", c.offsets, "summary-panel");
    EXPECT_EQ(f.state->find_resize_session("summary-panel").has_value(), had_gesture);
    if (!c.result) {
      EXPECT_EQ(answer.rejection, c.rejection);
      EXPECT_EQ(f.program.bounds("summary-panel"), c.start);
      // A save is scheduled only for a move that succeeded, so a refused nudge must not start the
      // saver thread.
      EXPECT_FALSE(f.state->saver_running());
      continue;
    }
    ASSERT_TRUE(answer.resolved) << answer.rejection;
    EXPECT_EQ(f.program.bounds("summary-panel"), *c.result);
    // The saver writes the file on its own thread; without this join the load below could run
    // before the write.
    f.state->join_saver_threads();
    EXPECT_EQ(load_live_panel_layout().summary, c.result);
  }

  // Valid offsets do not help a caller that is not a panel: main is refused by its label.
  Fixture f;
  EXPECT_EQ(f.call("nudge_live_panel_position", {{"offsetX", 1}, {"offsetY", 1}}, "main").rejection,
            "live_panel_unavailable");
}

}  // namespace
}  // namespace vornai_vizez_desktop::host
