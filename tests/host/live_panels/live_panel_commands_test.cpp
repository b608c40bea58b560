#include "host/live_panels/live_panel_commands.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "host/live_panels/fake_panel_shell.hpp"
#include "host/live_panels/live_panel_layout_save.hpp"
#include "host/live_panels/live_panel_state.hpp"
#include "platform/testing/manual_clock.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::host {
namespace {

const PanelWorkArea kScreen{0, 0, 1920, 1080};

struct Answer {
  bool resolved = false;
  std::string rejection;
};

// The program's routes over a fake shell; the state lives in the registry as it does in the program.
struct Fixture {
  test_support::TempFolder folder;
  platform::ManualClock clock;  // the saver's sleeps pass at once
  testing::FakePanelApplication app;
  std::vector<CommandRoute> routes = live_panel_command_routes(app);
  shell::StateRegistry states;
  platform::TaskRuntime runtime;
  CommandHost host{states, runtime};
  std::shared_ptr<LivePanelState> state = std::make_shared<LivePanelState>(clock);

  Fixture() {
    app.roaming = folder.path();
    app.primary = PanelMonitor{kScreen};
    states.manage(state);
  }
  ~Fixture() { state->join_saver_threads(); }

  Answer call(const std::string& name, nlohmann::json arguments, const std::string& window) {
    Answer answer;
    CommandCall call{name, std::move(arguments), window,
                     CommandReply([&](nlohmann::json v) { answer.resolved = v.is_null(); },
                                  [&](std::string t) { answer.rejection = std::move(t); })};
    EXPECT_TRUE(dispatch_command(routes, std::move(call), host));
    return answer;
  }
};

nlohmann::json pointer(double x, double y) { return {{"pointerX", x}, {"pointerY", y}}; }

TEST(LivePanelResize, MovesTheDraggedEdgesFromTheGesturesStart) {
  struct Case {
    std::string name;
    std::string label;
    LivePanelBounds start;
    PanelWorkArea area;
    double scale;
    std::string direction;
    std::vector<std::pair<double, double>> updates;  // pointer positions after a begin at 0, 0
    LivePanelBounds result;
  };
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
    Fixture f;
    auto window = f.app.add_window(c.label, c.start, c.area, c.scale);
    auto begun = f.call("begin_live_panel_resize", {{"direction", c.direction}, {"pointerX", 0}, {"pointerY", 0}},
                        c.label);
    ASSERT_TRUE(begun.resolved) << begun.rejection;
    EXPECT_EQ(window->bounds, c.start);  // the begin changes nothing
    // Changes of the monitor during the gesture are not seen: the begin fixed them.
    window->current = PanelMonitor{{0, 0, 100, 100}};
    window->scale = 7;
    for (auto [x, y] : c.updates) {
      auto updated = f.call("update_live_panel_resize", pointer(x, y), c.label);
      ASSERT_TRUE(updated.resolved) << updated.rejection;
    }
    EXPECT_EQ(window->bounds, c.result);
  }
}

TEST(LivePanelResize, RefusesWithItsCodesAndKeepsTheGestureAsItWas) {
  struct Case {
    std::string name;
    std::string command;
    nlohmann::json arguments;
    std::string window;
    std::function<void(Fixture&, testing::FakePanelWindow&)> prepare;
    std::string rejection;
  };
  auto none = [](Fixture&, testing::FakePanelWindow&) {};
  auto begin_east = [](Fixture& f, testing::FakePanelWindow&) {
    f.call("begin_live_panel_resize", {{"direction", "east"}, {"pointerX", 0}, {"pointerY", 0}}, "summary-panel");
  };
  const nlohmann::json east{{"direction", "east"}, {"pointerX", 0}, {"pointerY", 0}};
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
       [](Fixture& f, auto& w) {
         w.current.reset();
         f.app.primary.reset();
       },
       "live_panel_resize_unavailable"},
      {"begin with unreadable bounds", "begin_live_panel_resize", east, "summary-panel",
       [](Fixture&, auto& w) { w.fail_reads = true; }, "live_panel_resize_unavailable"},
      {"begin with unreadable scale", "begin_live_panel_resize", east, "summary-panel",
       [](Fixture&, auto& w) { w.fail_scale = true; }, "live_panel_resize_unavailable"},
      {"update before any begin", "update_live_panel_resize", pointer(1, 1), "summary-panel", none,
       "live_panel_resize_unavailable"},
      {"update after the end", "update_live_panel_resize", pointer(1, 1), "summary-panel",
       [&](Fixture& f, auto& w) {
         begin_east(f, w);
         f.call("end_live_panel_resize", nlohmann::json::object(), "summary-panel");
       },
       "live_panel_resize_unavailable"},
      {"update of another window's gesture", "update_live_panel_resize", pointer(1, 1), "translation-panel",
       begin_east, "live_panel_resize_unavailable"},
      {"update from main", "update_live_panel_resize", pointer(1, 1), "main", begin_east, "live_panel_unavailable"},
      {"update with a bad pointer comes first", "update_live_panel_resize", pointer(-10'000'001, 1), "main",
       begin_east, "live_panel_resize_unavailable"},
      {"update that cannot be applied", "update_live_panel_resize", pointer(1, 1), "summary-panel",
       [&](Fixture& f, auto& w) {
         begin_east(f, w);
         w.fail_set_size = true;
       },
       "live_panel_resize_unavailable"},
      {"end from main", "end_live_panel_resize", nlohmann::json::object(), "main", none, "live_panel_unavailable"},
      {"end whose save fails", "end_live_panel_resize", nlohmann::json::object(), "summary-panel",
       [&](Fixture& f, auto& w) {
         begin_east(f, w);
         f.app.roaming.reset();
       },
       "live_panel_layout_unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto window = f.app.add_window("summary-panel", {0, 0, 480, 500}, kScreen);
    f.app.add_window("translation-panel", {0, 0, 560, 300}, kScreen);
    c.prepare(f, *window);
    auto before = f.state->find_resize_session("summary-panel").has_value();
    auto bounds_before = window->bounds;

    auto answer = f.call(c.command, c.arguments, c.window);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.rejection, c.rejection);
    EXPECT_EQ(window->bounds, bounds_before);
    // Only the end removes a gesture, even when its save fails.
    EXPECT_EQ(f.state->find_resize_session("summary-panel").has_value(),
              before && c.command != "end_live_panel_resize");
  }
}

TEST(LivePanelResize, EndForgetsTheGestureAndSavesTheLayout) {
  for (bool begun : {true, false}) {
    SCOPED_TRACE(begun ? "after a gesture" : "without a begin");
    Fixture f;
    auto window = f.app.add_window("summary-panel", {0, 0, 480, 500}, kScreen);
    if (begun) {
      f.call("begin_live_panel_resize", {{"direction", "east"}, {"pointerX", 0}, {"pointerY", 0}}, "summary-panel");
      f.call("update_live_panel_resize", pointer(100, 0), "summary-panel");
    }
    auto ended = f.call("end_live_panel_resize", nlohmann::json::object(), "summary-panel");
    ASSERT_TRUE(ended.resolved) << ended.rejection;
    EXPECT_FALSE(f.state->find_resize_session("summary-panel"));
    auto saved = load_live_panel_layout(f.app).summary;
    EXPECT_EQ(saved, (LivePanelBounds{0, 0, begun ? 580u : 480u, 500}));
  }
}

TEST(LivePanelNudge, MovesTheWindowByScaledOffsetsAndSchedulesASave) {
  struct Case {
    std::string name;
    LivePanelBounds start;
    double scale;
    nlohmann::json offsets;
    std::function<void(Fixture&, testing::FakePanelWindow&)> prepare;
    std::optional<LivePanelBounds> result;  // none: refused
    std::string rejection;
  };
  auto none = [](Fixture&, testing::FakePanelWindow&) {};
  const std::vector<Case> cases = {
      {"zero offsets move a window back inside", {1700, -20, 480, 300}, 1, {{"offsetX", 0}, {"offsetY", 0}}, none,
       LivePanelBounds{1440, 0, 480, 300}, ""},
      {"-0.5 at scale 1 is one pixel left", {500, 500, 480, 300}, 1, {{"offsetX", -0.5}, {"offsetY", 0}}, none,
       LivePanelBounds{499, 500, 480, 300}, ""},
      {"offsets at scale 2", {500, 500, 480, 300}, 2, {{"offsetX", 10}, {"offsetY", -10}}, none,
       LivePanelBounds{520, 480, 480, 300}, ""},
      {"a gesture is neither needed nor touched", {500, 500, 480, 300}, 1, {{"offsetX", 1}, {"offsetY", 1}},
       [](Fixture& f, auto&) {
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
       [](Fixture& f, auto& w) {
         w.fail_current_monitor = true;
         f.app.primary.reset();
       },
       std::nullopt, "live_panel_move_unavailable"},
      {"scale unreadable", {500, 500, 480, 300}, 1, {{"offsetX", 1}, {"offsetY", 1}},
       [](Fixture&, auto& w) { w.fail_scale = true; }, std::nullopt, "live_panel_move_unavailable"},
      {"bounds unreadable", {500, 500, 480, 300}, 1, {{"offsetX", 1}, {"offsetY", 1}},
       [](Fixture&, auto& w) { w.fail_reads = true; }, std::nullopt, "live_panel_resize_unavailable"},
      {"cannot be applied", {500, 500, 480, 300}, 1, {{"offsetX", 1}, {"offsetY", 1}},
       [](Fixture&, auto& w) { w.fail_set_size = true; }, std::nullopt, "live_panel_resize_unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto window = f.app.add_window("summary-panel", c.start, kScreen, c.scale);
    c.prepare(f, *window);
    auto had_gesture = f.state->find_resize_session("summary-panel").has_value();

    auto answer = f.call("nudge_live_panel_position", c.offsets, "summary-panel");
    EXPECT_EQ(f.state->find_resize_session("summary-panel").has_value(), had_gesture);
    if (!c.result) {
      EXPECT_EQ(answer.rejection, c.rejection);
      EXPECT_EQ(window->bounds, c.start);
      EXPECT_FALSE(f.state->saver_running());
      continue;
    }
    ASSERT_TRUE(answer.resolved) << answer.rejection;
    EXPECT_EQ(window->bounds, *c.result);
    f.state->join_saver_threads();
    EXPECT_EQ(load_live_panel_layout(f.app).summary, c.result);
  }

  Fixture f;
  EXPECT_EQ(f.call("nudge_live_panel_position", {{"offsetX", 1}, {"offsetY", 1}}, "main").rejection,
            "live_panel_unavailable");
}

}  // namespace
}  // namespace vornai_vizez_desktop::host
