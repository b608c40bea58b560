/*
 * Checks how the program reacts to the events of its run loop: the shutdown steps on exit, the
 * restart, and the close request of the main window. ProgramRun joins a fake application to a
 * RunEventContext whose steps only write a line to the application's log. Most tests post a body,
 * run the loop and compare the log, where the order of the lines is the order of the work; a few
 * pass events straight to handle_run_event.
 */
#include "host/run_events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/testing/fake_application.hpp"

namespace vornai_vizez_desktop::host {
namespace {

using shell::Builder;
using shell::FakeApplication;

struct ProgramRun {
  explicit ProgramRun(std::vector<std::string> arguments = {}) : app(make_builder(std::move(arguments))) {
    // The program's own steps need its state objects; these stand for them and show their order.
    context.shutdown.clear();
    // The steps keep a pointer to this object, so a ProgramRun has to stay where it was built
    // while its context is in use.
    for (const char* name : {"automation", "panel layouts", "local core", "handoff", "single instance"}) {
      context.shutdown.push_back({name, [this, name](shell::Application&) { app.note(std::string("step ") + name); }});
    }
  }
  // Static because it runs in the initializer of app, before the object is complete.
  static Builder make_builder(std::vector<std::string> arguments) {
    Builder builder;
    builder.arguments = std::move(arguments);
    return builder;
  }
  // Every event gets the same context, which is how shutdown_started set by one event is still
  // seen by the next.
  int run() {
    return app.run([this](shell::Application& a, shell::RunEvent& event) { handle_run_event(a, event, context); });
  }

  FakeApplication app;
  RunEventContext context;
};

// Has to list the names from the ProgramRun constructor in the same order, each with "step " in
// front.
const std::vector<std::string> kShutdown = {"step automation", "step panel layouts", "step local core",
                                            "step handoff", "step single instance"};

// Takes the first list by value, so kShutdown itself stays unchanged.
std::vector<std::string> with(std::vector<std::string> lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// The second exit changes nothing: the code stays 0 and each step appears once, ahead of the
// clean-up.
TEST(Shutdown, RunsOnceInOrderOnTheFirstExitNotification) {
  ProgramRun run;
  run.app.post([&] {
    run.app.exit(0);
    run.app.exit(1);
  });
  EXPECT_EQ(run.run(), 0);
  EXPECT_EQ(run.app.log(), with(kShutdown, {"clean-up"}));
  EXPECT_TRUE(run.context.shutdown_started);
}

// No loop runs here, so the log has no "clean-up" line. The second notification must add nothing.
TEST(Shutdown, RunsOnTheExitNotificationWhenNoRequestWentFirst) {
  ProgramRun run;
  shell::RunEvent exit = shell::RunEvent::exit(0);
  handle_run_event(run.app, exit, run.context);
  handle_run_event(run.app, exit, run.context);
  EXPECT_EQ(run.app.log(), kShutdown);
}

// The thread is started from inside the loop and joined after it; destroying a std::thread that is
// still joinable would end the test process.
TEST(Shutdown, ExitFromAnotherThreadEndsTheLoopWithItsCode) {
  ProgramRun run;
  std::thread requester;
  run.app.post([&] { requester = std::thread([&] { run.app.exit(1); }); });
  EXPECT_EQ(run.run(), 1);
  requester.join();
  EXPECT_EQ(run.app.log(), with(kShutdown, {"clean-up"}));
}

// The new process is started last, after the steps and the clean-up.
TEST(Restart, RunsTheShutdownThenStartsTheSameArgumentsAndEndsWithZero) {
  ProgramRun run({"--flag", "two words"});
  std::thread requester;
  run.app.post([&] { requester = std::thread([&] { run.app.restart(); }); });
  EXPECT_EQ(run.run(), 0);
  requester.join();
  EXPECT_EQ(run.app.log(), with(kShutdown, {"clean-up", "spawn --flag two words"}));
}

TEST(Restart, AFailedStartStillEndsWithZeroAndSaysSoOnStandardError) {
  ProgramRun run({"x"});
  run.app.fail_next("spawn", "spawn_failed:2");
  std::thread requester;
  run.app.post([&] { requester = std::thread([&] { run.app.restart(); }); });
  // Capturing has to begin before the loop, since the message is written while it runs.
  testing::internal::CaptureStderr();
  const int code = run.run();
  const std::string err = testing::internal::GetCapturedStderr();
  requester.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(err, "vornai_restart_failed=spawn_failed:2\n");
}

// The fake records the code instead of ending the test process.
TEST(Exit, AfterTheLoopHasEndedEndsTheProcessAtOnce) {
  ProgramRun run;
  run.app.post([&] { run.app.exit(0); });
  run.run();
  run.app.exit(1);
  EXPECT_EQ(run.app.ended_process_codes(), std::vector<int>{1});
  EXPECT_EQ(run.app.log().back(), "end-process 1");
}

TEST(CloseRequest, OfMainIsHeldBackWhileOtherWindowsCloseNormally) {
  ProgramRun run;
  shell::WindowSpec main_spec;
  main_spec.label = "main";
  shell::WindowSpec panel_spec;
  panel_spec.label = "summary-panel";
  run.app.post([&] {
    ASSERT_TRUE(run.app.create_window(main_spec));
    ASSERT_TRUE(run.app.create_window(panel_spec));
    run.app.user_closes("main");
    run.app.user_closes("summary-panel");
    // Posted from within the body, so the check runs in a later turn of the loop, when the panel
    // has to be gone and main still there.
    run.app.post([&] {
      EXPECT_EQ(run.app.window_labels(), std::vector<std::string>{"main"});
      run.app.exit(0);
    });
  });
  run.run();
  const auto log = run.app.log();
  // Only the first five lines are compared, because the exit adds its shutdown lines after them.
  // The two blanks in "create main  visible" surround an empty url.
  const std::vector<std::string> start(log.begin(), log.begin() + 5);
  EXPECT_EQ(start, (std::vector<std::string>{"create main  visible", "create summary-panel  visible",
                                             "event main close-requested", "event summary-panel close-requested",
                                             "event summary-panel destroyed"}));
}

// The comparison is case-sensitive: "Main" is closed like other windows. No window is created, so
// the label in the event decides.
TEST(CloseRequest, IsHeldBackOnlyForTheExactLabelMain) {
  ProgramRun run;
  shell::RunEvent close = shell::RunEvent::window("main", shell::WindowEventKind::CloseRequested);
  handle_run_event(run.app, close, run.context);
  EXPECT_TRUE(close.close_prevented);
  EXPECT_TRUE(run.app.log().empty());
  shell::RunEvent other = shell::RunEvent::window("Main", shell::WindowEventKind::CloseRequested);
  handle_run_event(run.app, other, run.context);
  EXPECT_FALSE(other.close_prevented);
}

}  // namespace
}  // namespace vornai_vizez_desktop::host
