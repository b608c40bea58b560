/*
 * Exercises session recovery inside a simulated bot environment, checking three things after each
 * call: the answer, the ledger file on disk and the events emitted. A ledger reaches the disk
 * either through `leave_ledger`, which writes it behind the manager's back, or through
 * `write_session_ledger` for a session the manager started itself. Recovery and manager calls go
 * inside `world.run`, and the events are read after it returns.
 */
#include "meeting_bot/local_meeting_bot_session/session_recovery.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/bot_session_world.hpp"
#include "platform/unique_fd.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

namespace fs = std::filesystem;
using test_support::make_file;
using testing::BotWorld;
using testing::failure_of;
using testing::states_of;
using testing::valid_ledger;

using Strings = std::vector<std::string>;

// Folds the three possible answers into one string, so a failed expectation prints the error code
// itself: "true" lets a start follow, "false" means the session is still held, anything else is a
// code.
std::string outcome(const Result<bool>& recovered) {
  if (!recovered) return recovered.error().code;
  return *recovered ? "true" : "false";
}

// Only the file is written, so the manager has no session for it, as when a previous run left the
// ledger behind. The serialised result is dereferenced unchecked: pass only a ledger that can be
// serialised.
void leave_ledger(const testing::BotFolders& folders, const ActiveMeetingBotSessionLedger& ledger) {
  fs::create_directories(folders.root());
  make_file(folders.ledger(), *serialize_session_ledger(ledger));
}

TEST(SessionRecovery, WithoutALedgerAnyStartMayFollowAndNothingIsEmitted) {
  BotWorld world;
  world.run([&] { EXPECT_EQ(outcome(recover_meeting_bot_session(world.app)), "true"); });
  EXPECT_TRUE(world.events().empty());
}

// The code stored in the ledger is carried into the STOPPED event; a ledger without one yields
// `duplicate_bot_detected`.
TEST(SessionRecovery, WindsDownALeftoverSessionOnceItsProfileIsFree) {
  struct Case {
    std::string name;
    std::optional<MeetingBotFailureCode> failure;
    std::string expected_failure;
  };
  for (const Case& c : std::vector<Case>{{"with its failure code", MeetingBotFailureCode::MeetingEnded, "meeting_ended"},
                                         {"without one", std::nullopt, "duplicate_bot_detected"}}) {
    SCOPED_TRACE(c.name);
    BotWorld world;
    auto ledger = valid_ledger();
    ledger.failure_code = c.failure;
    leave_ledger(world.folders, ledger);
    world.run([&] {
      EXPECT_EQ(outcome(recover_meeting_bot_session(world.app)), "true");
      EXPECT_FALSE(fs::exists(world.folders.ledger()));
      EXPECT_FALSE(world.manager().is_recovering({ledger.session_id, ledger.generation, ledger.service}));
      // A start that succeeds here shows that the finished recovery no longer blocks the manager.
      EXPECT_TRUE(world.manager().start(testing::valid_start_request(), world.settings));
    });
    auto events = world.events();
    // Must stop the test on a mismatch, because the next line indexes the first event.
    ASSERT_EQ(states_of(events), Strings{"STOPPED"});
    EXPECT_EQ(failure_of(events[0]), c.expected_failure);
  }
}

TEST(SessionRecovery, KeepsTheSessionInRecoveryWhileAWorkerHoldsTheProfile) {
  BotWorld world;
  const auto ledger = valid_ledger();
  leave_ledger(world.folders, ledger);
  const MeetingBotSessionRef ref{ledger.session_id, ledger.generation, ledger.service};
  auto held = hold_profile_lock(world.folders);
  world.run([&] {
    EXPECT_EQ(outcome(recover_meeting_bot_session(world.app)), "false");
    EXPECT_TRUE(world.manager().is_recovering(ref));
    EXPECT_TRUE(fs::exists(world.folders.ledger()));
    // Again while the lock is held: the same answer, one more event, the session unchanged.
    EXPECT_EQ(outcome(recover_meeting_bot_session(world.app)), "false");
    // Dropping the lock is the only change between the second and third call, so it alone turns
    // "false" into "true".
    held.reset();
    EXPECT_EQ(outcome(recover_meeting_bot_session(world.app)), "true");
    EXPECT_FALSE(fs::exists(world.folders.ledger()));
  });
  // One event per call: the two refused calls give FAILED twice, the third gives STOPPED.
  EXPECT_EQ(states_of(world.events()), (Strings{"FAILED", "FAILED", "STOPPED"}));
}

TEST(SessionRecovery, RemovesTheLedgerOfAStartThatFailedAtTheSpawn) {
  BotWorld world;
  world.run([&] {
    auto ref = world.start_session();
    ASSERT_TRUE(write_session_ledger(world.app, world.manager(), ref));
    // The start's clean-up: the ledger follows the session to LEAVING, the end is not written.
    ASSERT_TRUE(world.manager().fail(ref, MeetingBotFailureCode::BrowserMissing));
    ASSERT_TRUE(world.manager().cancel(ref.session_id));
    // Has to sit between `cancel` and `finish_cleanup`: written earlier the file would not say
    // Leaving, written later it would no longer lag behind the manager.
    ASSERT_TRUE(write_session_ledger(world.app, world.manager(), ref));
    ASSERT_TRUE(world.manager().finish_cleanup(ref, {MeetingBotFailureCode::BrowserCleanupFailed}));
    EXPECT_EQ(read_session_ledger(world.folders.root()).value()->state, LocalMeetingBotSessionState::Leaving);

    EXPECT_EQ(outcome(recover_meeting_bot_session(world.app)), "true");
    EXPECT_FALSE(fs::exists(world.folders.ledger()));
  });
  // For a session this run had already ended, recovery removes the file without announcing a
  // second end.
  EXPECT_TRUE(world.events().empty());
}

// Two separate things hold the ledger in turn: first the running session, then, once that has
// finished, the automation slot its owner still claims.
TEST(SessionRecovery, KeepsTheLedgerOfASessionOfThisRunThatIsStillActiveOrHeld) {
  BotWorld world;
  world.run([&] {
    auto ref = world.start_session();
    ASSERT_TRUE(write_session_ledger(world.app, world.manager(), ref));
    EXPECT_EQ(outcome(recover_meeting_bot_session(world.app)), "false") << "the session still runs";

    ASSERT_TRUE(world.manager().cancel(ref.session_id));
    ASSERT_TRUE(world.manager().finish_cleanup(ref, {}));
    auto owner = std::make_shared<local_meeting_bot_automation::MeetingBotSessionOwner>();
    // The owner carries the same id, generation and provider as `ref`, which ties the claimed slot
    // to this very session.
    owner->session_id = ref.session_id;
    owner->generation = ref.generation;
    owner->provider = meeting_provider_of(ref.service);
    ASSERT_TRUE(world.automation().claim(owner));
    EXPECT_EQ(outcome(recover_meeting_bot_session(world.app)), "false") << "its owner thread has not yet ended";
    EXPECT_TRUE(fs::exists(world.folders.ledger()));

    release_automation_slot(world.automation(), ref);
    EXPECT_EQ(outcome(recover_meeting_bot_session(world.app)), "true");
    EXPECT_FALSE(fs::exists(world.folders.ledger()));
  });
}

TEST(SessionRecovery, RefusesALedgerThatNamesAnotherRunOfTheKnownSession) {
  BotWorld world;
  world.run([&] {
    auto ref = world.start_session();
    auto ledger = *ledger_record_from_session(world.manager(), ref);
    // Same session id, but a generation one higher than the manager's, so the ledger does not
    // match the session it knows.
    ledger.generation += 1;
    leave_ledger(world.folders, ledger);
    EXPECT_EQ(outcome(recover_meeting_bot_session(world.app)), "profile_locked");
    // An empty file is not the same as no file: it is refused as invalid, whereas an absent ledger
    // answers "true".
    make_file(world.folders.ledger(), "");
    EXPECT_EQ(outcome(recover_meeting_bot_session(world.app)), "invalid_session_ledger");
  });
  EXPECT_TRUE(world.events().empty());
}

// A removal that fails after the session was finished must not leave a recovery that can never end.
TEST(SessionRecovery, FinishesARecoveryWhoseFirstRemovalFailed) {
  if (::geteuid() != 0) GTEST_SKIP() << "chattr +i needs root";
  BotWorld world;
  const auto ledger = valid_ledger();
  leave_ledger(world.folders, ledger);
  const MeetingBotSessionRef ref{ledger.session_id, ledger.generation, ledger.service};
  const std::string immutable = "chattr +i '" + world.folders.ledger().string() + "'";
  // Needed twice: inside the run to let the last attempt succeed, and after it, because a failed
  // ASSERT in the lambda leaves only the lambda and the file would stay immutable.
  const std::string mutable_again = "chattr -i '" + world.folders.ledger().string() + "'";
  ASSERT_EQ(std::system(immutable.c_str()), 0);
  world.run([&] {
    EXPECT_EQ(outcome(recover_meeting_bot_session(world.app)), "session_ledger_unavailable");
    EXPECT_TRUE(world.manager().is_recovering(ref));
    // The half-done condition a retry has to cope with: the session is already Stopped, yet it
    // still counts as recovering because its ledger is there.
    EXPECT_EQ(world.manager().lookup(ref.session_id)->state, LocalMeetingBotSessionState::Stopped);
    EXPECT_EQ(outcome(recover_meeting_bot_session(world.app)), "session_ledger_unavailable");
    ASSERT_EQ(std::system(mutable_again.c_str()), 0);
    EXPECT_EQ(outcome(recover_meeting_bot_session(world.app)), "true");
    EXPECT_FALSE(world.manager().is_recovering(ref));
    EXPECT_TRUE(world.manager().start(testing::valid_start_request(), world.settings));
  });
  (void)std::system(mutable_again.c_str());
  // Three calls but a single event: the retries repeat the removal, not the announcement.
  EXPECT_EQ(states_of(world.events()), Strings{"STOPPED"});
}

}  // namespace
}  // namespace vornai_vizez_desktop::meeting_bot
