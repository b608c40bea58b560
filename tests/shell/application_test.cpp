/*
 * Tests the shell's event loop and its window requests through FakeApplication, which keeps a text
 * log of what was done. Work posted before run waits for the loop, and calling exit from such work
 * leads through the ExitRequested and Exit events to run's return value. Window calls from another
 * thread are queued to the loop, while calls on the loop's own thread run directly. Once the loop
 * is ending, both kinds of caller get an error instead of waiting.
 */
#include "shell/application.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "shell/testing/fake_application.hpp"

namespace vornai_vizez_desktop::shell {
namespace {

WindowSpec spec(std::string label) {
  WindowSpec made;
  made.label = std::move(label);
  made.url = "index.html";
  return made;
}

// Logs three kinds of event and ignores the rest. The handler keeps a reference to the
// application, which must therefore outlive the run.
RunHandler record_into(FakeApplication& app) {
  return [&app](Application&, RunEvent& event) {
    if (event.kind == RunEventKind::Ready) app.note("ready");
    if (event.kind == RunEventKind::ExitRequested) app.note("exit-requested " + std::to_string(event.exit_code));
    if (event.kind == RunEventKind::Exit) app.note("exit " + std::to_string(event.exit_code));
  };
}

TEST(Loop, CreatesTheStartupWindowsThenRunsSetupThenReportsReady) {
  Builder builder;
  // The setup hook is moved into the application before that object exists, so it reaches it
  // through this pointer, captured by reference and filled in before run is called.
  FakeApplication* self = nullptr;
  builder.setup = [&self](Application&) -> Result<void> {
    self->note("setup");
    return {};
  };
  WindowSpec main = spec("main");
  main.visible = false;
  builder.startup_windows.push_back(main);
  FakeApplication app(std::move(builder));
  self = &app;
  // Posted ahead of run, yet the exit lines come after "ready" in the log: the loop takes up
  // posted work only after the startup sequence. The code 3 must appear in both events and in the
  // result.
  app.post([&] { app.exit(3); });
  EXPECT_EQ(app.run(record_into(app)), 3);
  EXPECT_EQ(app.log(), (std::vector<std::string>{"create main index.html hidden", "setup", "ready",
                                                 "exit-requested 3", "exit 3", "clean-up"}));
}

using LoopDeathTest = ::testing::Test;

TEST_F(LoopDeathTest, ASetupErrorIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An error returned by the hook ends the process with code 101. The anchored pattern also
  // demands that nothing else is written to stderr.
  EXPECT_EXIT(
      {
        Builder builder;
        builder.setup = [](Application&) -> Result<void> { return fail("single instance waiter unavailable"); };
        FakeApplication app(std::move(builder));
        app.run({});
      },
      ::testing::ExitedWithCode(101),
      "^Failed to setup app: error encountered during setup hook: single instance waiter unavailable\n$");
}

TEST(Windows, LabelsAreUniqueAndRequestsFromOtherThreadsRunOnTheLoopInOrder) {
  FakeApplication app{Builder{}};
  std::thread other;
  std::thread::id loop_thread;
  // The posted work only starts the thread and returns. Joining it here would block the loop that
  // has to answer its requests.
  app.post([&] {
    loop_thread = std::this_thread::get_id();
    other = std::thread([&] {
      EXPECT_TRUE(app.create_window(spec("summary-panel")));
      EXPECT_EQ(app.create_window(spec("summary-panel")), fail("window_label_taken"));
      auto window = app.get_window("summary-panel");
      ASSERT_TRUE(window);
      EXPECT_FALSE(app.get_window("translation-panel"));
      EXPECT_TRUE(window->set_outer_position(40, 60));
      EXPECT_TRUE(window->show());
      auto state = window->state();  // a query waits for the requests queued before it
      ASSERT_TRUE(state);
      EXPECT_EQ(state->outer.x, 40);
      EXPECT_TRUE(state->visible);
      EXPECT_TRUE(app.emit_all("vornai-recording-control-visibility", R"({"visible":true})"));
      app.exit(0);
    });
  });
  app.run({});
  other.join();
  // The refused second create and the state query leave no line, and the events are absent because
  // run got an empty handler.
  EXPECT_EQ(app.log(), (std::vector<std::string>{"create summary-panel index.html visible",
                                                 "set_outer_position summary-panel 40,60", "show summary-panel",
                                                 "emit summary-panel vornai-recording-control-visibility "
                                                 "{\"visible\":true}",
                                                 "clean-up"}));
}

TEST(Windows, AQueryOnTheLoopThreadRunsDirectlyAndFailuresComeBack) {
  FakeApplication app{Builder{}};
  app.set_monitors({Monitor{"left", {0, 0, 3840, 2160}, {0, 0, 3840, 2100}, 2}});
  app.post([&] {
    ASSERT_TRUE(app.create_window(spec("main")));
    auto window = app.get_window("main");
    ASSERT_TRUE(window);
    auto state = window->state();  // would never answer if it waited for the loop it runs on
    ASSERT_TRUE(state);
    EXPECT_EQ(state->scale_factor, 2);
    EXPECT_EQ(state->inner_width, 1600);
    ASSERT_TRUE(state->monitor);
    EXPECT_EQ(state->monitor->work_area.height, 2100);
    // The prepared failure is used up by one call: the first show returns it and the second
    // succeeds.
    app.fail_next("show", "show_failed");
    EXPECT_EQ(window->show(), fail("show_failed"));
    EXPECT_TRUE(window->show());
    EXPECT_EQ(app.emit_to("recording-control", "x", "{}"), fail("window_not_found"));
    app.exit(0);
  });
  app.run({});
}

TEST(Windows, QueriesFailFastOnceTheLoopIsEnding) {
  FakeApplication app{Builder{}};
  // The two promises form a handshake: the other thread starts asking once the loop is inside the
  // ExitRequested handler, and the handler returns only after it has its answers. A request that
  // waited for the loop would deadlock both.
  std::promise<void> shutdown_entered;
  std::promise<void> queried;
  std::thread other([&] {
    shutdown_entered.get_future().wait();
    // The loop is blocked in the shutdown, which waits for this thread: the query must not wait for the loop.
    EXPECT_EQ(app.create_window(spec("late")), fail("shell_loop_ended"));
    EXPECT_TRUE(app.window_labels().empty());
    queried.set_value();
  });
  app.post([&] { app.exit(0); });
  app.run([&](Application&, RunEvent& event) {
    // Other events must pass by, since setting the promise a second time would throw.
    if (event.kind != RunEventKind::ExitRequested) return;
    shutdown_entered.set_value();
    queried.get_future().wait();
  });
  other.join();
  // The refusal lasts after run has returned; post reports it as false, without an error code.
  EXPECT_EQ(app.create_window(spec("after")), fail("shell_loop_ended"));
  EXPECT_FALSE(app.post([] {}));
}

}  // namespace
}  // namespace vornai_vizez_desktop::shell
