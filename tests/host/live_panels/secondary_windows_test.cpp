/*
 * Drives the secondary window commands and the run-event handler end to end over the fake shell. A
 * test calls a command by name; the call is posted to the loop thread, dispatched through the
 * routes, and its reply comes back through a future. Effects are then read from the shell's log,
 * the created window specs, and the layout file under a fresh home. The LivePanelState is shared
 * between the test and the application, so a layout put in by the test is the one the commands
 * use. Stopping the program runs the normal shutdown, which writes the layout.
 */
#include "host/live_panels/secondary_windows.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/live_panels/live_panel_layout.hpp"
#include "host/live_panels/live_panel_state.hpp"
#include "host/live_panels/panel_program.hpp"
#include "host/run_events.hpp"
#include "host/startup.hpp"
#include "platform/testing/manual_clock.hpp"
#include "shell/testing/fake_application.hpp"
#include "support/program_states.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::host {
namespace {

using namespace std::chrono_literals;
using shell::FakeApplication;

// Compared as text with a compact dump, so the keys must stand in alphabetical order, the order in
// which nlohmann::json keeps them.
const std::string kUnavailableStatus =
    R"({"best_effort":true,"capture_excluded":false,"state":"unavailable","warning_code":"capture_protection_unavailable"})";

using testing::FreshHome;

// What a command replied. A command that resolves with null has the text "null" in value, while a
// rejected one leaves value empty and fills rejection.
struct Answer {
  bool resolved = false;
  std::string value;  // the resolved JSON, compact
  std::string rejection;
};

// Being a startup window, main is the first created spec. The tests rely on this: a count of 1
// means that no secondary window was built, and index 1 is the first secondary one.
shell::WindowSpec main_window() {
  shell::WindowSpec spec;
  spec.label = "main";
  spec.visible = false;
  return spec;
}

// Takes the state as a shared pointer so that the test keeps a handle on the same object that the
// application's registry holds.
shell::Builder builder_with(std::shared_ptr<LivePanelState> state) {
  shell::Builder builder;
  builder.states->manage(std::move(state));
  builder.startup_windows.push_back(main_window());
  return builder;
}

// The program's secondary window routes and run-event handler over the fake shell, its loop on a thread of its own.
struct Program {
  // Member order matters: the folder must exist before home points the environment at it, the
  // state before the builder that registers it, and app before the routes and host made from it.
  // The loop thread starts in the constructor body, when all of them are ready.
  test_support::TempFolder folder;
  FreshHome home{folder.path()};
  platform::ManualClock clock;  // the saver's sleeps pass at once
  std::shared_ptr<LivePanelState> state = std::make_shared<LivePanelState>(clock);
  FakeApplication app{builder_with(state)};
  std::vector<CommandRoute> routes = secondary_window_command_routes(app);
  platform::TaskRuntime runtime;
  CommandHost host{app.states(), runtime};
  RunEventContext context;
  std::promise<void> ready;
  std::thread loop;
  bool stopped = false;

  Program() {
    test_support::register_missing_program_states(app.states(), clock, folder.path());
    context.secondary_windows = true;
    loop = std::thread([this] {
      app.run([this](shell::Application& a, shell::RunEvent& event) {
        // Releases the constructor. A call that the test posts from then on still waits until the
        // handler below has finished with Ready, because both run on the loop thread.
        if (event.kind == shell::RunEventKind::Ready) ready.set_value();
        handle_run_event(a, event, context);
      });
    });
    ready.get_future().wait();
  }
  ~Program() { stop(); }
  // Ends the loop through the normal exit, during which the handler saves the layout, and returns
  // once the thread is done. The flag lets a test stop early and the destructor call this again; a
  // second join on the finished thread would throw.
  void stop() {
    if (stopped) return;
    stopped = true;
    app.exit(0);
    loop.join();
  }

  // Returns without waiting, so that several calls can be under way together. The promise is
  // shared because the posted work and both reply callbacks need it, and the reply may come after
  // this function has returned. Name, arguments and window are copied into the lambda for the same
  // reason.
  std::future<Answer> start_call(const std::string& name, nlohmann::json arguments, const std::string& window) {
    auto answer = std::make_shared<std::promise<Answer>>();
    auto future = answer->get_future();
    // The shell delivers calls on the loop thread; task bodies then move to the runtime.
    app.post([this, name, arguments, window, answer] {
      // One of the two callbacks is expected to run, once: a promise accepts a single value, and a
      // second set_value would throw std::future_error.
      CommandCall call{name, arguments, window,
                       CommandReply([answer](nlohmann::json v) { answer->set_value({true, v.dump(), ""}); },
                                    [answer](std::string t) { answer->set_value({false, "", std::move(t)}); })};
      EXPECT_TRUE(dispatch_command(routes, std::move(call), host));
    });
    return future;
  }
  // Waits for the reply and then settles, so that the log and the window list already show what
  // the command asked of the shell when the test looks at them.
  Answer call(const std::string& name, nlohmann::json arguments, const std::string& window = "main") {
    auto future = start_call(name, std::move(arguments), window);
    EXPECT_EQ(future.wait_for(5s), std::future_status::ready) << name;
    settle();
    return future.get();
  }
  // Requests from a task are queued to the loop and answer at once; the loop runs them in order, so a no-op
  // posted after them has its turn only once they have run.
  void settle() {
    on_loop([] {});
  }
  void on_loop(std::function<void()> work) { app.on_loop(std::move(work)); }

  // The shell's log without the geometry requests of the placement.
  std::vector<std::string> log_of(std::initializer_list<std::string_view> kinds) const {
    // Keeps the log's order, whatever the order of the kinds. The space added to a kind makes it
    // match the whole first word of a line and not just the start of a longer one.
    std::vector<std::string> lines;
    for (const auto& line : app.log()) {
      for (auto kind : kinds) {
        if (line.starts_with(std::string(kind) + " ")) lines.push_back(line);
      }
    }
    return lines;
  }
  // The config part comes from XDG_CONFIG_HOME, which FreshHome sets to that folder.
  std::filesystem::path layout_file() const { return folder.path() / "config" / "ai.vorn.vizez" / "live-panel-layout.json"; }
  // A missing file gives empty text, so a failed search in it is reported as an ordinary test
  // failure.
  std::string layout_text() const {
    std::ifstream in(layout_file());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST(ShowLivePanel, BuildsEachPanelHiddenWithItsRulesThenShowsAndAnnouncesIt) {
  struct Case {
    std::string panel;
    std::string label;
    std::string title;
    int width, height, min_width, min_height, max_width, max_height, x, y;
  };
  const std::vector<Case> cases = {
      {"summary", "summary-panel", "VornAI Daruv · リアルタイム要約", 480, 500, 480, 300, 1200, 1600, 770, 96},
      {"translation", "translation-panel", "VornAI Daruv · リアルタイム翻訳", 720, 320, 560, 300, 1920, 1200, 28, 96},
  };
  for (const auto& c : cases) {
    Program program;
    auto answer = program.call("show_live_panel", {{"panel", c.panel}});
    EXPECT_TRUE(answer.resolved) << answer.rejection;
    EXPECT_EQ(answer.value, kUnavailableStatus);

    auto specs = program.app.created_specs();
    ASSERT_EQ(specs.size(), 2u) << c.panel;
    // Index 0 is main, index 1 the panel just built.
    const auto& spec = specs[1];
    EXPECT_EQ(spec.label, c.label);
    EXPECT_EQ(spec.url, "http://127.0.0.1:8765/#surface=live-panel&panel=" + c.panel);
    EXPECT_EQ(spec.title, c.title);
    EXPECT_EQ((std::vector<int>{spec.width, spec.height, spec.min_width, spec.min_height, spec.max_width,
                                spec.max_height, *spec.x, *spec.y}),
              (std::vector<int>{c.width, c.height, c.min_width, c.min_height, c.max_width, c.max_height, c.x, c.y}));
    EXPECT_FALSE(spec.visible);
    EXPECT_FALSE(spec.decorations);
    EXPECT_FALSE(spec.maximizable);
    EXPECT_FALSE(spec.shadow);
    EXPECT_TRUE(spec.resizable && spec.transparent && spec.skip_taskbar && spec.always_on_top);

    const std::string shown = "emit " + c.label + " vornai-secondary-surface-shown {\"panel\":\"" + c.panel + "\"}";
    // The order is the point: the window is created hidden, then shown and focused, and only then
    // is its page told that the surface is up. Placement requests are left out by the choice of
    // kinds.
    EXPECT_EQ(program.log_of({"create", "show", "focus", "emit"}),
              (std::vector<std::string>{"create main  hidden",
                                        "create " + c.label + " " + spec.url + " hidden", "show " + c.label,
                                        "focus " + c.label, shown}));

    // A second show reuses the window and places it again.
    auto again = program.call("show_live_panel", {{"panel", c.panel}});
    EXPECT_EQ(again.value, kUnavailableStatus);
    EXPECT_EQ(program.app.created_specs().size(), 2u);
    EXPECT_EQ(program.log_of({"show", "emit"}).back(), shown);
  }
}

TEST(ShowLivePanel, OnlySummaryAndTranslationAreLivePanels) {
  // Names must match exactly: another case, a trailing space, or the recording control's own names
  // are refused before a window is built.
  for (std::string panel : {"control", "Summary", "summary ", "", "recording-control"}) {
    Program program;
    EXPECT_EQ(program.call("show_live_panel", {{"panel", panel}}).rejection, "live_panel_unavailable") << panel;
    EXPECT_EQ(program.app.created_specs().size(), 1u) << panel;
  }
  Program program;
  // A missing argument is a different failure from an unknown panel: the message names the
  // argument instead of giving the panel error code.
  EXPECT_NE(program.call("show_live_panel", nlohmann::json::object()).rejection.find("invalid args `panel`"),
            std::string::npos);
}

TEST(ShowLivePanel, AWindowThatCannotBeBuiltIsUnavailableAndAnnouncesNothing) {
  Program program;
  // Armed for one create only, hence armed again before the second command. That the last show
  // succeeds proves a failed build leaves nothing behind that blocks a later one.
  program.app.fail_next("create", "window_gone");
  EXPECT_EQ(program.call("show_live_panel", {{"panel", "summary"}}).rejection, "live_panel_unavailable");
  program.app.fail_next("create", "window_gone");
  EXPECT_EQ(program.call("show_recording_control", nlohmann::json::object()).rejection,
            "recording_control_unavailable");
  EXPECT_TRUE(program.log_of({"show", "emit"}).empty());
  // The next show builds the window after all.
  EXPECT_TRUE(program.call("show_live_panel", {{"panel", "summary"}}).resolved);
}

TEST(ShowLivePanel, TwoQuickShowsOfOnePanelBothAnswerAndBuildOneWindow) {
  Program program;
  // The loop is held while both tasks start, so each asks for the window before either has built it.
  std::promise<void> release;
  // Keeps the loop busy until release is set, so both calls and the sleep below are queued before
  // the first of them runs.
  program.app.post([&] { release.get_future().wait(); });
  auto first = program.start_call("show_live_panel", {{"panel", "summary"}}, "main");
  auto second = program.start_call("show_live_panel", {{"panel", "summary"}}, "main");
  // Queued behind both calls. Once they are dispatched, this keeps the loop occupied for 50 ms
  // while their tasks run on other threads and queue their window requests. Without it the first
  // request might be served before the second task had asked, and the test would miss the overlap.
  program.app.post([] { std::this_thread::sleep_for(50ms); });
  release.set_value();
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(first.get().value, kUnavailableStatus);
  EXPECT_EQ(second.get().value, kUnavailableStatus);
  // Main and one panel: the later request found the window built by the earlier one.
  EXPECT_EQ(program.app.created_specs().size(), 2u);
}

TEST(ShowLivePanel, PlacesTheWindowWhereTheLayoutSaysInsideTheWorkArea) {
  struct Case {
    LivePanelBounds saved;
    std::string position;
    std::string size;
  };
  const std::vector<Case> cases = {
      {{100, 200, 600, 400}, "set_outer_position summary-panel 100,200", "set_inner_size summary-panel 600x400"},
      // Taller than the fake work area (1040): height clamped, moved up to its top.
      {{50, 0, 500, 1600}, "set_outer_position summary-panel 50,0", "set_inner_size summary-panel 500x1040"},
  };
  for (const auto& c : cases) {
    Program program;
    LivePanelLayout layout;
    layout.summary = c.saved;
    // Must come before the show, which reads the saved bounds when it places the window. The first
    // case, 600x400, is within the summary limits of 480x300 to 1200x1600 and is applied
    // unchanged.
    program.state->replace_layout(layout);
    ASSERT_TRUE(program.call("show_live_panel", {{"panel", "summary"}}).resolved);
    auto placed = program.log_of({"set_outer_position", "set_inner_size"});
    EXPECT_NE(std::find(placed.begin(), placed.end(), c.position), placed.end()) << c.position;
    EXPECT_NE(std::find(placed.begin(), placed.end(), c.size), placed.end()) << c.size;
  }
}

TEST(ShowRecordingControl, TellsEveryPageItIsVisibleBeforeAnnouncingTheSurface) {
  Program program;
  auto answer = program.call("show_recording_control", nlohmann::json::object());
  EXPECT_TRUE(answer.resolved);
  // Unlike show_live_panel, this command resolves with null and reports no capture protection
  // status.
  EXPECT_EQ(answer.value, "null");
  auto spec = program.app.created_specs().at(1);
  EXPECT_EQ(spec.url, "http://127.0.0.1:8765/#surface=recording-control");
  EXPECT_EQ(spec.title, "VornAI Daruv · 録音コントロール");
  EXPECT_EQ((std::vector<int>{spec.width, spec.height, spec.min_width, spec.min_height, spec.max_width,
                              spec.max_height, *spec.x, *spec.y}),
            (std::vector<int>{480, 176, 400, 176, 680, 320, 750, 48}));
  // The visibility message goes to both open windows, main included, so that other pages can
  // follow the control's state. The surface message goes to the control alone, and last.
  EXPECT_EQ(program.log_of({"emit"}),
            (std::vector<std::string>{"emit main vornai-recording-control-visibility {\"visible\":true}",
                                      "emit recording-control vornai-recording-control-visibility {\"visible\":true}",
                                      "emit recording-control vornai-secondary-surface-shown {\"panel\":\"control\"}"}));
}

TEST(HideLivePanel, HidesOnlyFromMainOrTheWindowItselfAndSavesItsLayout) {
  struct Case {
    std::string name;
    bool panels_exist;
    std::string caller;
    std::string panel;
    std::string rejection;  // empty: null
    std::vector<std::string> log;  // hides and emits after the shows
    bool saved;
  };
  const std::string hidden_control = "{\"visible\":false}";
  // Hiding a window that does not exist still counts as success, but nothing is saved. For the
  // control, main is told that it is not visible even then. A refused call leaves neither a log
  // line nor a file, and a panel may hide itself but not its neighbour.
  const std::vector<Case> cases = {
      {"main hides a panel", true, "main", "translation", "", {"hide translation-panel"}, true},
      {"a panel hides itself", true, "translation-panel", "translation", "", {"hide translation-panel"}, true},
      {"a panel hides another", true, "summary-panel", "translation", "live_panel_forbidden", {}, false},
      {"the control hides a panel", true, "recording-control", "summary", "live_panel_forbidden", {}, false},
      {"main hides the control",
       true,
       "main",
       "control",
       "",
       {"hide recording-control", "emit main vornai-recording-control-visibility " + hidden_control,
        "emit summary-panel vornai-recording-control-visibility " + hidden_control,
        "emit translation-panel vornai-recording-control-visibility " + hidden_control,
        "emit recording-control vornai-recording-control-visibility " + hidden_control},
       true},
      {"main hides a control that does not exist",
       false,
       "main",
       "control",
       "",
       {"emit main vornai-recording-control-visibility " + hidden_control},
       false},
      {"main hides a panel that does not exist", false, "main", "summary", "", {}, false},
      {"an unknown panel", true, "main", "Summary", "live_panel_unavailable", {}, false},
  };
  for (const auto& c : cases) {
    Program program;
    if (c.panels_exist) {
      // Shown in this order, the windows receive the visibility message in the same order: main,
      // summary, translation, then the control.
      for (std::string panel : {"summary", "translation"}) program.call("show_live_panel", {{"panel", panel}});
      program.call("show_recording_control", nlohmann::json::object());
    }
    // The shows above have already logged emits, so only the lines after this count belong to the
    // hide.
    const auto before = program.log_of({"hide", "emit"}).size();
    auto answer = program.call("hide_live_panel", {{"panel", c.panel}}, c.caller);
    EXPECT_EQ(answer.rejection, c.rejection) << c.name;
    auto after = program.log_of({"hide", "emit"});
    EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<long>(before), after.end()), c.log) << c.name;
    // The home is new for the case, so a file found here was written during it; the refused cases
    // confirm that showing the windows alone writes none.
    EXPECT_EQ(std::filesystem::exists(program.layout_file()), c.saved) << c.name;
  }
}

TEST(HideLivePanel, AFailedHideSendsNothingAndSavesNothing) {
  Program program;
  program.call("show_recording_control", nlohmann::json::object());
  const auto before = program.log_of({"emit"}).size();
  // The pages must not be told that the control is gone while it is still on the screen, so a
  // failed hide has to end the command before the emits and the save.
  program.app.fail_next("hide", "window_gone");
  EXPECT_EQ(program.call("hide_live_panel", {{"panel", "control"}}).rejection, "live_panel_unavailable");
  EXPECT_EQ(program.log_of({"emit"}).size(), before);
  EXPECT_FALSE(std::filesystem::exists(program.layout_file()));
}

TEST(CaptureProtection, IsReportedUnavailableToLivePanelsOnly) {
  struct Case {
    std::string window;
    std::string value;
    std::string rejection;
  };
  const std::vector<Case> cases = {
      {"summary-panel", kUnavailableStatus, ""},
      {"translation-panel", kUnavailableStatus, ""},
      {"recording-control", "", "live_panel_unavailable"},
      {"main", "", "live_panel_unavailable"},
  };
  // One program serves all cases, as the answer depends on the label of the calling window. The
  // panels need not be open: nothing is shown here before the calls.
  Program program;
  for (const auto& c : cases) {
    auto answer = program.call("get_live_panel_capture_protection", nlohmann::json::object(), c.window);
    EXPECT_EQ(answer.value, c.value) << c.window;
    EXPECT_EQ(answer.rejection, c.rejection) << c.window;
  }
}

TEST(CaptureProtection, EachStateHasItsWarningAndOnlyActiveIsExcluded) {
  struct Case {
    CaptureProtectionState state;
    std::string json;
  };
  // Active is the one state with a null warning and capture_excluded true; best_effort stays true
  // in all four.
  const std::vector<Case> cases = {
      {CaptureProtectionState::Active,
       R"({"best_effort":true,"capture_excluded":true,"state":"active","warning_code":null})"},
      {CaptureProtectionState::Limited,
       R"({"best_effort":true,"capture_excluded":false,"state":"limited","warning_code":"capture_protection_limited"})"},
      {CaptureProtectionState::Lost,
       R"({"best_effort":true,"capture_excluded":false,"state":"lost","warning_code":"capture_protection_lost"})"},
      {CaptureProtectionState::Unavailable, kUnavailableStatus},
  };
  for (const auto& c : cases) EXPECT_EQ(CaptureProtectionStatus{c.state}.to_json().dump(), c.json);
}

TEST(SecondaryWindowEvents, AMoveIsSavedOnceSettledAndAFocusAnnouncesTheSurface) {
  Program program;
  program.call("show_live_panel", {{"panel", "summary"}});
  program.app.user_moves("summary-panel", 300, 400);
  // The clock lets the saver's sleeps pass at once, but the saver works on its own thread, so the
  // test polls in real time for up to 200 x 10 ms = 2 s.
  for (int i = 0; i < 200 && !std::filesystem::exists(program.layout_file()); ++i) std::this_thread::sleep_for(10ms);
  // The file can exist before its content is complete. Joining the saver threads makes sure that
  // the write has ended before the text is read.
  program.state->join_saver_threads();
  EXPECT_NE(program.layout_text().find("\"x\": 300"), std::string::npos) << program.layout_text();
  EXPECT_NE(program.layout_text().find("\"y\": 400"), std::string::npos);

  const auto before = program.log_of({"emit"}).size();
  program.on_loop([&] {
    // Both windows get the same event, yet one emit is expected: focus on main announces no
    // surface.
    for (std::string label : {"summary-panel", "main"}) {
      auto event = shell::RunEvent::window(label, shell::WindowEventKind::Focused);
      handle_run_event(program.app, event, program.context);
    }
  });
  auto emits = program.log_of({"emit"});
  EXPECT_EQ(std::vector<std::string>(emits.begin() + static_cast<long>(before), emits.end()),
            std::vector<std::string>{"emit summary-panel vornai-secondary-surface-shown {\"panel\":\"summary\"}"});
}

TEST(PanelLayoutLifecycle, SetupLoadsTheSavedLayoutAndTheShutdownSavesEveryOpenPanel) {
  Program program;
  std::filesystem::create_directories(program.layout_file().parent_path());
  LivePanelLayout saved;
  saved.translation = LivePanelBounds{40, 60, 700, 320};
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the load reads it.
  std::ofstream(program.layout_file()) << format_live_panel_layout(saved);
  program.on_loop([&] { load_saved_panel_layout(program.app); });
  EXPECT_EQ(program.state->saved_bounds("translation-panel"), saved.translation);

  // Removed so that the text read at the end can only come from a later save, not from the file
  // written above.
  std::filesystem::remove(program.layout_file());
  program.call("show_live_panel", {{"panel", "summary"}});
  // Joins the loop thread, so the shutdown save is finished before the file is read. The
  // destructor's own stop then does nothing.
  program.stop();
  EXPECT_NE(program.layout_text().find("summary"), std::string::npos) << program.layout_text();
}

}  // namespace
}  // namespace vornai_vizez_desktop::host
