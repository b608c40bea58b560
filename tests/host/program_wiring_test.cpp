#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_application.hpp"
#include "local_meeting_bot_automation/client/automation_state.hpp"
#include "host/lifecycle/main_window_restore.hpp"
#include "host/run_events.hpp"
#include "host/startup.hpp"
#include "host/tray/tray_build.hpp"
#include "support/bot_session_world.hpp"
#include "support/build_paths.hpp"
#include "meeting_bot/local_meeting_bot_session/session_manager.hpp"
#include "meeting_bot/local_meeting_bot_session/session_start.hpp"
#include "meeting_bot/meeting_bot_handoff/meeting_bot_handoff.hpp"
#include "platform/testing/manual_clock.hpp"
#include "sidecar/local_core/sidecar_state.hpp"
#include "shell/testing/fake_application.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::host {
namespace {

using shell::FakeApplication;
using test_support::TempFolder;
using Log = std::vector<std::string>;

shell::WindowSpec hidden_main() {
  shell::WindowSpec spec;
  spec.label = "main";
  spec.url = "index.html";
  spec.visible = false;
  return spec;
}

// The first instance as the program makes it, on the fake shell: the guard's objects in a private runtime folder,
// the registered state objects, the host's handle bound to the shell. Timers run on a clock that jumps to every
// deadline, so the 1.5 s watchdog ends a close at once.
struct Program {
  Program()
      : app(builder_with_main()), host(app.states(), clock) {}

  shell::Builder builder_with_main() {
    auto builder = make_application_builder(arguments, guard(), clock);
    builder.startup_windows.push_back(hidden_main());
    return builder;
  }

  std::shared_ptr<SingleInstanceState> guard() {
    std::ostringstream errors;
    auto single_instance = run_single_instance_guard(clock, errors, environment);
    EXPECT_NE(single_instance, nullptr) << errors.str();
    return single_instance;
  }
  // Runs `body` on the loop once it is ready, then the loop until the program exits.
  template <typename F>
  int run(F body) {
    // Posted before the loop runs, so it queues the body behind the loop's own ready step.
    app.post([this, body] { app.post(body); });
    return run_built_application(app, host);
  }
  std::vector<std::string> lines_for(const std::string& label) {
    Log lines;
    for (const auto& line : app.log()) {
      if (line.ends_with(" " + label) || line.find(" " + label + " ") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }

  TempFolder runtime;
  platform::EnvironmentLookup environment = [folder = runtime.path()](std::string_view name) {
    return name == "XDG_RUNTIME_DIR" ? std::optional<std::string>(folder.string()) : std::nullopt;
  };
  const std::vector<std::string> arguments{"vornai-daruv"};
  platform::ManualClock clock;
  FakeApplication app;
  HostApplication host;  // after the application: it goes first
};

TEST(ProgramWiring, RegistersTheMeetingBotSessionManagerEmpty) {
  Program program;
  auto& sessions = program.app.states().state<meeting_bot::LocalMeetingBotSessionManager>();
  EXPECT_EQ(sessions.lookup("018bcfe5-687b-79ef-b7aa-12542c21d8af").error().code, "session_not_found");
  meeting_bot::StartLocalMeetingBotSessionRequest request;
  request.schema_version = 2;
  request.notice_confirmed = true;
  request.meeting_url = "https://zoom.us/j/1234567890";
  auto started = sessions.start(request, context::ServiceSettings{});
  ASSERT_TRUE(started) << started.error().code;
  // No recovery slot held, and the generation counter started at 0.
  EXPECT_EQ(sessions.session_ref(started->session_id)->generation, 1u);
}

TEST(ProgramWiring, RegistersTheHandoffClosedAndTheExitStopsAutomationFirstAndTheHandoffAfterTheLocalCore) {
  Program program;
  EXPECT_FALSE(program.app.states().state<meeting_bot::MeetingBotHandoff>().status().enabled);
  std::vector<std::string_view> names;
  for (const auto& step : shutdown_steps()) names.push_back(step.name);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "meeting automation stopped");
  auto core = std::ranges::find(names, "local core stopped");
  ASSERT_NE(core, names.end());
  ASSERT_NE(core + 1, names.end());
  EXPECT_EQ(*(core + 1), "handoff stopped");
}

TEST(ProgramWiring, TheCloseOfMainIsHeldBackToldToItsPageAndEndsByTheWatchdog) {
  Program program;
  // The window's close goes the close button's way, as the tray's exit item uses it.
  const int code = program.run([&] { ASSERT_TRUE(program.host.handle().shell.get_window("main")->close()); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(program.lines_for("main"), (Log{"create main index.html hidden", "close main",
                                            "emit main vornai://close-requested null", "hide main"}));
  EXPECT_TRUE(program.app.states().state<sidecar::SidecarState>().stopping());
  EXPECT_EQ(program.app.states().state<ApplicationCloseState>().fields().close_request_id, 1u);
  // The shutdown closed the single-instance objects: the next launch is a first instance again.
  std::ostringstream errors;
  EXPECT_NE(run_single_instance_guard(program.clock, errors, program.environment), nullptr);
}

TEST(ProgramWiring, OtherWindowsCloseAtOnceWithoutTellingAnyPage) {
  Program program;
  shell::WindowSpec panel;
  panel.label = "summary-panel";
  const int code = program.run([&] {
    ASSERT_TRUE(program.app.create_window(panel));
    ASSERT_TRUE(program.app.get_window("summary-panel")->close());
    program.app.exit(0);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(program.lines_for("summary-panel"),
            (Log{"create summary-panel  visible", "close summary-panel", "event summary-panel destroyed"}));
  EXPECT_EQ(program.app.states().state<ApplicationCloseState>().fields().close_request_id, 0u);
  // The automation slot is registered (a missing state is fatal) and empty with no session.
  EXPECT_EQ(program.app.states().state<local_meeting_bot_automation::LocalMeetingBotAutomationState>().current_owner(),
            nullptr);
}

TEST(ProgramWiring, ARestoreBeforeReadinessWaitsForTheGateAndThenDrivesTheShellsMain) {
  Program program;
  program.app.set_monitors({shell::Monitor{"left", {0, 0, 1920, 1080}, {16, 32, 1880, 1000}, 1},
                            shell::Monitor{"right", {1920, 0, 1280, 1024}, {1920, 0, 1280, 984}, 1}});
  Log before_ready;
  program.run([&] {
    const ApplicationHandle& app = program.host.handle();
    ASSERT_TRUE(request_main_window_restore(app, RestoreSource::SecondLaunch));
    before_ready = program.lines_for("main");
    // Off its monitor's work area: the restore moves it back in, on the primary monitor's terms.
    ASSERT_TRUE(program.app.get_window("main")->set_outer_position(-300, 5));
    open_main_window_restore_gate(app);
    program.app.exit(0);
  });
  EXPECT_EQ(before_ready, Log{"create main index.html hidden"});
  const Log lines = program.lines_for("main");
  const Log first(lines.begin() + 2, lines.begin() + std::min<std::size_t>(lines.size(), 6));
  EXPECT_EQ(first, (Log{"show main", "unminimize main", "set_outer_position main 16,32", "focus main"}));
}

TEST(ProgramWiring, TheRestoreKeepsMainInsideTheWorkAreaOfTheMonitorItIsOn) {
  Program program;
  program.app.set_monitors({shell::Monitor{"primary", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1},
                            shell::Monitor{"second", {1920, 0, 1280, 1024}, {1920, 24, 1280, 1000}, 1}});
  program.run([&] {
    ASSERT_TRUE(program.app.get_window("main")->set_outer_position(2000, 0));
    ASSERT_TRUE(request_main_window_restore(program.host.handle(), RestoreSource::Tray));
    open_main_window_restore_gate(program.host.handle());
    program.app.exit(0);
  });
  // Its 800 x 600 fit the second monitor's work area below its 24-pixel panel; the primary's would have moved it.
  const Log lines = program.lines_for("main");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "set_outer_position main 2000,24"), lines.end());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
              return line.starts_with("set_outer_position main");
            }),
            2);
}

TEST(ProgramWiring, SetupFailsWhenTheRestoreWaiterCannotStart) {
  Program program;
  program.app.states().state<SingleInstanceState>().shutdown();
  auto setup = setup_application(program.app, program.host);
  ASSERT_FALSE(setup);
  EXPECT_EQ(setup.error().code, "single instance waiter unavailable");
}

// A ledger left by a crashed run is found once by the setup, between the panel layout and the tray; whatever the
// recovery answers, the setup goes on.
TEST(ProgramWiring, TheSetupRecoversASessionLeftOverFromACrashedRun) {
  namespace fs = std::filesystem;
  struct Case {
    std::string name;
    std::function<void(const meeting_bot::testing::BotFolders&)> place;
    std::string state;  // of the left-over session afterwards; "" when none was restored
    bool ledger_left;
  };
  const std::vector<Case> cases = {
      {"a ledger and a free profile",
       [](const meeting_bot::testing::BotFolders& folders) {
         auto ledger = meeting_bot::testing::valid_ledger();
         ledger.failure_code.reset();
         fs::create_directories(folders.root());
         test_support::make_file(folders.ledger(), *meeting_bot::serialize_session_ledger(ledger));
       },
       "STOPPED", false},
      {"a ledger whose profile is still in use",
       [](const meeting_bot::testing::BotFolders& folders) {
         fs::create_directories(folders.profile());
         test_support::make_file(folders.ledger(),
                                 *meeting_bot::serialize_session_ledger(meeting_bot::testing::valid_ledger()));
         test_support::make_fifo(folders.profile_lock());
       },
       "FAILED", true},
      {"a folder in the ledger's place",
       [](const meeting_bot::testing::BotFolders& folders) { fs::create_directories(folders.ledger() / "inside"); },
       "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    meeting_bot::testing::BotFolders folders;
    c.place(folders);
    Program program;
    auto& sessions = program.app.states().state<meeting_bot::LocalMeetingBotSessionManager>();
    program.run([&] {
      EXPECT_TRUE(run_setup_steps_before_local_core(program.app, program.host));
      program.app.exit(0);
    });
    const auto session = sessions.lookup(meeting_bot::testing::valid_ledger().session_id);
    EXPECT_EQ(session ? std::string(meeting_bot::wire(session->state)) : "", c.state);
    if (c.state == "STOPPED") {
      EXPECT_EQ(session->failure_code, meeting_bot::MeetingBotFailureCode::DuplicateBotDetected);
    }
    EXPECT_EQ(fs::exists(folders.ledger()), c.ledger_left);
    const auto events = std::ranges::count_if(program.app.log(), [](const std::string& line) {
      return line.starts_with("emit main local-meeting-bot-session-changed ");
    });
    EXPECT_EQ(events, c.state.empty() ? 0 : 1);
  }
}

TEST(ProgramExit, ReturnsItsCodeOnceEveryTaskHasEnded) {
  Program program;
  std::atomic<bool> ran = false;
  const int code = program.run([&] {
    ASSERT_TRUE(program.host.runtime().spawn("vornai-test-task", platform::TaskExit::block, [&] { ran = true; }));
    // The program's clock jumps to every deadline, so the exit's wait would give up on a task still running.
    while (program.host.runtime().running() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    program.app.exit(4);
  });
  EXPECT_EQ(code, 4);
  EXPECT_TRUE(ran);
  EXPECT_EQ(program.host.runtime().running(), 0u);
}

// A task that never ends: the exit must neither wait for it past the bound nor destroy the program's objects
// under it (an ASan build would report the task's reads of a destroyed state).
TEST(ProgramExitDeathTest, EndsTheProcessWithItsCodeUnderATaskStillRunning) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    platform::TaskExit exit;
  };
  const std::vector<Case> cases = {
      {"an abandon task, not waited for", platform::TaskExit::abandon},
      {"a block task past the bound (the clock jumps to it)", platform::TaskExit::block},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          auto program = std::make_unique<Program>();
          auto& sidecar = program->app.states().state<sidecar::SidecarState>();
          auto& runtime = program->host.runtime();
          (void)program->run([&] {
            (void)runtime.spawn("vornai-test-copy", c.exit, [&sidecar] {
              for (;;) {
                (void)sidecar.stopping().load();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
            });
            program->app.exit(3);
          });
          program.reset();
          std::exit(99);
        },
        testing::ExitedWithCode(3), "");
  }
}

// The exit while a session's owner waits for its leave, which the worker answers only after the exit's 2 s for
// meeting automation: the process ends with the exit's code and destroys nothing the owner still uses (an ASan
// build would report the owner's late writes into a destroyed manager). The body ends the process itself (98, 97
// or 99) only when the exit does not.
[[noreturn]] void exit_under_a_session_owner() {
  namespace automation = local_meeting_bot_automation;
  meeting_bot::testing::BotFolders folders;
  ::signal(SIGPIPE, SIG_IGN);
  ::setenv("FAKE_WORKER_SCRIPT", "silent", 1);
  auto program = std::make_unique<Program>();
  auto& app = program->app;
  app.states().manage(std::make_shared<context::ServiceSettings>());
  meeting_bot::SessionStartWorld world;
  world.locate_worker = [] { return Result<std::filesystem::path>(std::filesystem::path(FAKE_MEETING_WORKER)); };
  // The program's clock moves only when told: once the leave begins (the stop flag was set, perhaps before the
  // owner's first exchange), the exit's 2 s have passed for it.
  world.supervisor.exchange = [clock = &program->clock](automation::MeetingAutomationWorker&, automation::WorkerReplySource&,
                                 automation::WorkerExchangeState& state, automation::SessionIdU128 id,
                                 std::uint64_t generation, automation::WorkerCommand command,
                                 platform::Clock::TimePoint, const std::atomic<bool>* stop)
      -> std::expected<automation::WorkerReply, automation::AutomationErrorCode> {
    if (command == automation::WorkerCommand::leave) {
      clock->advance(std::chrono::seconds(3));
      std::this_thread::sleep_for(std::chrono::milliseconds(2'500));
      return automation::WorkerReply{{id, generation}, 1, automation::LeaveResultReply{{true, true, false, false}}};
    }
    while (stop == nullptr || !stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state.leaving = true;
    return std::unexpected(automation::AutomationErrorCode::Cancelled);
  };
  const int code = program->run([&] {
    const meeting_bot::SessionStartContext context{program->host.runtime(), platform::system_clock(),
                                                   app.states().state<context::ServiceSettings>()};
    auto started = meeting_bot::start_local_meeting_bot_session(
        "main", app, app.states().state<meeting_bot::LocalMeetingBotSessionManager>(),
        app.states().state<automation::LocalMeetingBotAutomationState>(), meeting_bot::testing::valid_start_request(),
        context, world);
    if (!started) std::exit(98);
    app.exit(0);
  });
  program.reset();
  std::exit(code == 0 ? 99 : 97);
}

TEST(ProgramExitDeathTest, EndsTheProcessUnderASessionOwnerThatOutlastsTheAutomationStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exit_under_a_session_owner(), testing::ExitedWithCode(0), "");
}

TEST(TrayIcon, TheDefaultIconBecomesNetworkOrderArgbAndATransparentOneNone) {
  const std::vector<std::uint8_t> rgba = {0x11, 0x22, 0x33, 0xff, 0x00, 0x00, 0x00, 0x00};
  auto pixmap = tray_icon_pixmap(rgba, 2, 1);
  ASSERT_TRUE(pixmap);
  EXPECT_EQ(pixmap->argb, (std::vector<std::uint8_t>{0xff, 0x11, 0x22, 0x33, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_FALSE(tray_icon_pixmap(std::vector<std::uint8_t>(8, 0), 2, 1));
  EXPECT_FALSE(tray_icon_pixmap(rgba, 2, 2));  // too few bytes for the size
}

}  // namespace
}  // namespace vornai_vizez_desktop::host
