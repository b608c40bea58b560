/*
 * Checks that a session start refuses, undoes its own steps or hands the run to an owner thread,
 * with a real worker process and a loop that really turns. A test prepares folders and may replace
 * steps in start_world, then calls drive, which keeps the loop running while a second thread
 * issues the starts. The start itself runs on the loop and the run that follows goes on elsewhere,
 * so tests of accepted starts wait for the empty slot before they judge events, the ledger or the
 * worker's log.
 */
#include "meeting_bot/local_meeting_bot_session/session_start.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "support/bot_session_world.hpp"
#include "support/build_paths.hpp"
#include "meeting_bot/local_meeting_bot_session/bot_worker_support.hpp"
#include "platform/thread.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

namespace fs = std::filesystem;
namespace automation = local_meeting_bot_automation;
using namespace std::chrono_literals;
using testing::BotWorld;
using testing::failure_of;
using testing::states_of;
using Strings = std::vector<std::string>;

// The start on the loop thread as the command channel calls it, with the scripted worker behind the real spawn
// and the program's real clock, so the worker's threads and process run as they do in the program.
struct StartWorld {
  BotWorld world;
  platform::TaskRuntime runtime;
  SessionStartWorld start_world;
  test_support::TempFolder worker_log;

  // The worker learns its script and log path from the environment it inherits at the spawn, so
  // both are set before a start. The environment belongs to the whole process: a second StartWorld
  // would redirect later spawns of the first. Ignoring SIGPIPE turns a write to a worker that has
  // already ended into an error instead of the death of the test program.
  explicit StartWorld(const std::string& worker_script) {
    ::signal(SIGPIPE, SIG_IGN);
    ::setenv("FAKE_WORKER_SCRIPT", worker_script.c_str(), 1);
    ::setenv("FAKE_WORKER_LOG", (worker_log.path() / "worker.log").c_str(), 1);
    start_world.locate_worker = [] { return Result<fs::path>(fs::path(FAKE_MEETING_WORKER)); };
  }

  Result<LocalMeetingBotSessionStartView> start(std::string_view label = "main",
                                                StartLocalMeetingBotSessionRequest request = testing::valid_start_request()) {
    // The lambda fills this local through a reference, so on_loop has to have run it by the time
    // it returns; the dereference at the end relies on that.
    std::optional<Result<LocalMeetingBotSessionStartView>> answer;
    world.app.on_loop([&] {
      SessionStartContext context{runtime, platform::system_clock(), world.settings};
      answer = start_local_meeting_bot_session(label, world.app, world.manager(), world.automation(), request, context,
                                               start_world);
    });
    return std::move(*answer);
  }

  // Waits, in real time, for the owner thread to give the slot back; then lets every event posted so far land.
  bool wait_for_empty_slot() {
    // The empty slot is the sign that the run is over. On a timeout the loop is still flushed and
    // false goes back, so the caller's expectation fails instead of the test hanging.
    bool emptied = testing::wait_until([&] { return world.automation().current_owner() == nullptr; },
                                                   30'000ms);
    world.app.on_loop([] {});
    return emptied;
  }

  // The script needs its own thread because start and wait_for_empty_slot pass work to the loop,
  // which run occupies on the calling thread. A failed ASSERT inside the script returns from the
  // script alone, so exit(0) still follows and run comes back.
  void drive(const std::function<void()>& script) {
    std::optional<platform::NamedThread> driver;
    world.app.run([&](shell::Application& application, shell::RunEvent& event) {
      if (event.kind != shell::RunEventKind::Ready) return;
      driver.emplace(std::move(*platform::NamedThread::start("test-driver", [&] {
        script();
        application.exit(0);
      })));
    });
    // The thread may still be finishing after its exit call and uses references to this frame, so
    // it is joined before drive returns.
    driver->join();
  }

  std::string worker_lines() const { return test_support::read_file(worker_log.path() / "worker.log"); }
};

std::string error_of(const Result<LocalMeetingBotSessionStartView>& answer) {
  return answer ? "started" : answer.error().code;
}

TEST(SessionStart, RefusesBeforeAnythingHappensWhenItMayNotStart) {
  struct Case {
    std::string name;
    std::string label;
    std::function<void(StartWorld&)> before;
    std::string expected;
  };
  // The first case puts a plain file where the root folder belongs, yet expects the code for a
  // wrong label, so the label has to be refused before the state of the disk matters. The other
  // three share one code although their causes differ.
  const std::vector<Case> cases = {
      {"another window", "live-panel", [](StartWorld& w) { test_support::make_file(w.world.folders.root(), ""); },
       "meeting_bot_command_not_allowed"},
      {"the exit has begun", "main", [](StartWorld& w) { w.world.automation().shutdown(0ms); }, "profile_locked"},
      {"an unreadable ledger", "main",
       [](StartWorld& w) {
         // A folder in the ledger's place exists but cannot be read as a file. That has to block
         // the start and must not pass for "no leftover session".
         fs::create_directories(w.world.folders.ledger());
       },
       "profile_locked"},
      {"a session in recovery", "main",
       [](StartWorld& w) {
         fs::create_directories(w.world.folders.root());
         test_support::make_file(w.world.folders.ledger(), *serialize_session_ledger(testing::valid_ledger()));
         fs::create_directories(w.world.folders.profile());
         // The ledger is valid here, but the lock's path holds a FIFO instead of a regular file.
         // The leftover session is therefore taken up without being cleared: the manager knows it
         // afterwards and one FAILED event goes out, unlike in the other cases.
         test_support::make_fifo(w.world.folders.profile_lock());
       },
       "profile_locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartWorld start("answer");
    c.before(start);
    start.drive([&] { EXPECT_EQ(error_of(start.start(c.label)), c.expected); });
    EXPECT_TRUE(start.world.manager().lookup(testing::valid_ledger().session_id).has_value() ==
                (c.name == "a session in recovery"));
    Strings expected_events;
    if (c.name == "a session in recovery") expected_events = {"FAILED"};
    EXPECT_EQ(states_of(start.world.events()), expected_events);
  }
}

TEST(SessionStart, ALeftoverSessionWhoseProfileAWorkerStillHoldsKeepsEveryStartOut) {
  StartWorld start("answer");
  fs::create_directories(start.world.folders.root());
  test_support::make_file(start.world.folders.ledger(), *serialize_session_ledger(testing::valid_ledger()));
  // The variable stays in scope to the end of the test, so both starts meet the held lock.
  auto held = hold_profile_lock(start.world.folders);
  start.drive([&] {
    EXPECT_EQ(error_of(start.start("main")), "profile_locked");
    // The first refusal must not use up the ledger: the second start meets the same leftover
    // session and publishes a FAILED of its own.
    EXPECT_EQ(error_of(start.start("main")), "profile_locked");
  });
  EXPECT_TRUE(fs::exists(start.world.folders.ledger()));
  EXPECT_EQ(states_of(start.world.events()), (Strings{"FAILED", "FAILED"}));
}

TEST(SessionStart, EndsTheNewSessionAndUndoesWhatWasDoneWhenAStepFails) {
  struct Case {
    std::string name;
    std::function<void(SessionStartWorld&)> break_step;
    // What the caller is told and what the last event carries can differ: a failed profile answers
    // local_meeting_bot_profile_unavailable but is published as profile_locked.
    std::string error;
    std::string failure;
    bool ledger_kept;
  };
  const std::vector<Case> cases = {
      {"the profile", [](SessionStartWorld& p) {
         p.prepare_profile = [] { return Result<fs::path>(fail("local_meeting_bot_profile_unavailable")); };
       }, "local_meeting_bot_profile_unavailable", "profile_locked", false},
      {"the worker executable", [](SessionStartWorld& p) {
         p.locate_worker = [] { return Result<fs::path>(fail("automation_worker_unavailable")); };
       }, "automation_worker_unavailable", "browser_missing", false},
      {"the spawn", [](SessionStartWorld& p) {
         p.spawn = [](platform::Clock&, const fs::path&, const fs::path&)
             -> std::expected<std::unique_ptr<automation::MeetingAutomationWorker>, AutomationErrorCode> {
           return std::unexpected(AutomationErrorCode::ChannelBroken);
         };
       }, "browser_missing", "browser_missing", true},
      {"the START frame", [](SessionStartWorld& p) {
         // The real spawn still runs here, so a process exists when the START is refused. Unlike
         // after the failed spawn above, the ledger is expected to be gone.
         p.spawn = [](platform::Clock& clock, const fs::path& executable, const fs::path&) {
           // A profile path the frame cannot carry: the START is refused before it is written.
           return automation::spawn_meeting_automation_worker(clock, executable, "/" + std::string(5000, 'p'));
         };
       }, "browser_missing", "browser_missing", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartWorld start("answer");
    c.break_step(start.start_world);
    start.drive([&] { EXPECT_EQ(error_of(start.start()), c.error); });
    auto events = start.world.events();
    // This is an ASSERT because the lines below take events.back(), which needs a list that is not
    // empty.
    ASSERT_EQ(states_of(events), (Strings{"FAILED", "LEAVING", "STOPPED_WITH_WARNINGS"}));
    EXPECT_EQ(failure_of(events.back()), c.failure);
    EXPECT_NE(events.back().find(R"("warningCodes":["browser_cleanup_failed"])"), std::string::npos);
    EXPECT_EQ(start.world.automation().current_owner(), nullptr);
    EXPECT_EQ(fs::exists(start.world.folders.ledger()), c.ledger_kept);
    if (c.ledger_kept) {
      // The kept ledger stops at Leaving although STOPPED_WITH_WARNINGS was published, so the file
      // still describes an unfinished session.
      EXPECT_EQ(read_session_ledger(start.world.folders.root()).value()->state, LocalMeetingBotSessionState::Leaving);
    }
  }
}

TEST(SessionStart, HandsTheRunToTheOwnerThreadAndAnswersTheNewSession) {
  // The scripted worker names a browser that is not its own, so the run ends at its first observation.
  StartWorld start("answer");
  start.drive([&] {
    auto view = start.start();
    ASSERT_TRUE(view) << view.error().code;
    EXPECT_EQ(view->state, LocalMeetingBotSessionState::Launching);
    // Without this wait, drive would end the loop while the owner thread is still publishing.
    EXPECT_TRUE(start.wait_for_empty_slot());
  });
  auto events = start.world.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(states_of(events).back(), "STOPPED");
  EXPECT_EQ(failure_of(events.back()), "browser_missing");
  EXPECT_NE(events.front().find(R"("sequence":)"), std::string::npos);
  EXPECT_FALSE(fs::exists(start.world.folders.ledger()));
  // One command lies between the start and the last one, so the run did not try a second phase.
  EXPECT_EQ(start.worker_lines(), "start\ncommand 0\ncommand 6\n");
}

TEST(SessionStart, ASecondStartWhileOneRunsIsRefusedAndTheStopFlagEndsTheRun) {
  StartWorld start("silent");
  start.drive([&] {
    auto first = start.start();
    ASSERT_TRUE(first) << first.error().code;
    EXPECT_EQ(error_of(start.start()), "profile_locked");
    auto owner = start.world.automation().current_owner();
    ASSERT_NE(owner, nullptr);
    EXPECT_TRUE(fs::exists(start.world.folders.ledger()));
    // The flag is all the test uses to end the run. The silent worker leaves warnings behind, but
    // a requested stop is no failure, so the failure stays null.
    owner->stop.store(true);
    EXPECT_TRUE(start.wait_for_empty_slot());
  });
  auto events = start.world.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(states_of(events).back(), "STOPPED_WITH_WARNINGS");
  EXPECT_EQ(failure_of(events.back()), "null");
  EXPECT_FALSE(fs::exists(start.world.folders.ledger()));
}

TEST(SessionStart, AWorkerThatEndsRightAfterItsStartEndsTheSessionAsAMissingBrowser) {
  StartWorld start("exit");
  start.drive([&] {
    // The start succeeds even though the worker ends at once: the answer does not wait for a first
    // reply, and the loss shows up in the run instead.
    ASSERT_TRUE(start.start());
    EXPECT_TRUE(start.wait_for_empty_slot());
  });
  auto events = start.world.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(states_of(events).back(), "STOPPED_WITH_WARNINGS");
  EXPECT_EQ(failure_of(events.back()), "browser_missing");
  EXPECT_NE(events.back().find(R"("warningCodes":["leave_failed","browser_cleanup_failed"])"), std::string::npos);
  EXPECT_FALSE(fs::exists(start.world.folders.ledger()));
}

}  // namespace
}  // namespace vornai_vizez_desktop::meeting_bot
