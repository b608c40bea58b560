/*
 * Drives the start, get, cancel, leave and extend commands through the route table and the
 * dispatcher on a fake shell, then checks answers, published events, the ledger file and the owner
 * slot. A test builds a Commands object and works inside world.run: where it needs them,
 * session_in prepares a session with its ledger, claim_owner fills the slot with an owner for that
 * session's id, and call sends the request. Setup goes straight to the manager and publishes
 * nothing, so the events compared after run has returned come from the commands. An owner claimed
 * here is a bare object with no thread behind it, except in the last test, which plays the owner
 * itself.
 */
#include "meeting_bot/local_meeting_bot_session/session_commands.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "support/bot_session_world.hpp"
#include "support/build_paths.hpp"
#include "meeting_bot/local_meeting_bot_session/session_recovery.hpp"
#include "meeting_bot/meeting_bot_commands.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

namespace fs = std::filesystem;
namespace automation = local_meeting_bot_automation;
using namespace std::chrono_literals;
using State = LocalMeetingBotSessionState;
using testing::BotWorld;
using testing::states_of;
using Strings = std::vector<std::string>;

// What one call came back with. The value is set by a reply and the rejection by a refusal; if
// neither callback ran, outcome() is the empty string, which matches none of the expected
// outcomes.
struct Answer {
  // Ordered, so that dump() gives the keys in the order the command wrote them; a plain json would
  // sort them, and the comparison with the snapshot text would no longer test the order.
  std::optional<nlohmann::ordered_json> value;
  std::string rejection;

  // Empty for a refusal, so a caller that only looks at the state sees a refused call as being in
  // no state.
  std::string state() const { return value ? value->value("state", "") : ""; }
  // Folds both kinds of answer into one string, so a table can hold "LAUNCHING" and
  // "session_not_found" in the same column. States are upper case and refusal codes lower case, so
  // the two cannot be confused.
  std::string outcome() const { return value ? state() : rejection; }
};

// The argument body that get, cancel, leave and extend share. Version 2 is the one they accept;
// the tests pass 1 and 3 to be refused.
nlohmann::json lookup(std::string_view session_id, unsigned schema_version = 2) {
  return {{"request", {{"schemaVersion", schema_version}, {"sessionId", session_id}}}};
}

// A complete, acceptable start body, so that a refused start is refused for the circumstances the
// test set up and not for its arguments.
nlohmann::json start_arguments() {
  const auto r = testing::valid_start_request();
  return {{"request",
           {{"schemaVersion", 2u},
            {"service", "zoom"},
            {"meetingUrl", r.meeting_url},
            {"mode", "join_now"},
            {"recordingPolicy", "manual"},
            {"joinGrantId", nullptr},
            {"recordingGrantId", nullptr},
            {"scheduledAt", nullptr},
            {"noticeConfirmed", true}}}};
}

// The session commands through their routes and the dispatcher, as the command channel calls them, on the fake
// shell; a start would spawn the scripted worker.
struct Commands {
  // Declared first because host is built from its states and from runtime: members are initialised
  // in the order they are declared, so both must stay above host.
  BotWorld world;
  platform::TaskRuntime runtime;
  host::CommandHost host{world.app.states(), runtime};
  SessionStartWorld peer;
  std::vector<host::CommandRoute> routes;

  Commands() {
    ::signal(SIGPIPE, SIG_IGN);
    ::setenv("FAKE_WORKER_SCRIPT", "silent", 1);
    ::unsetenv("FAKE_WORKER_LOG");
    world.app.states().manage(std::make_shared<context::ServiceSettings>(world.settings));
    // Set before the routes are made from peer, so that a start run through them looks for the
    // scripted worker and not for the program's own.
    peer.locate_worker = [] { return Result<fs::path>(fs::path(FAKE_MEETING_WORKER)); };
    routes = meeting_bot_command_routes(world.app, platform::system_clock(), peer);
  }

  // Sends one command and returns its answer. Both reply callbacks write into the local answer by
  // reference, so the reply has to come before dispatch_command returns. The window defaults to
  // "main", the one the commands are allowed for in these tests.
  Answer call(const std::string& name, nlohmann::json arguments, const std::string& window = "main") {
    Answer answer;
    host::CommandCall command{name, std::move(arguments), window,
                              host::CommandReply([&](nlohmann::ordered_json v) { answer.value = std::move(v); },
                                                 [&](std::string t) { answer.rejection = std::move(t); })};
    EXPECT_TRUE(host::dispatch_command(routes, std::move(command), host)) << name;
    return answer;
  }

  // A session of the manager moved along the table to `state`, its ledger written as a running one's is.
  MeetingBotSessionRef session_in(State state) {
    auto ref = world.start_session();
    // Only WaitingRoom and Joined have a road. For another state the list is empty and the session
    // stays as start_session made it, which is LAUNCHING; a new target state needs a road of its
    // own here.
    const std::vector<State> road = state == State::WaitingRoom ? std::vector{State::Prejoin, State::Joining, State::WaitingRoom}
                                    : state == State::Joined    ? std::vector{State::Prejoin, State::Joining, State::Joined}
                                                                : std::vector<State>{};
    // Steps one state at a time, since the manager is asked for each transition and must accept
    // it: Joined is reached by Prejoin, Joining, Joined.
    for (State step : road) EXPECT_TRUE(world.manager().transition(ref, SessionTransition{step, std::nullopt}));
    // Without this file the cancel tests would have no ledger whose removal or survival they could
    // check.
    EXPECT_TRUE(write_session_ledger(world.app, world.manager(), ref));
    return ref;
  }

  // Puts an owner into the slot, which must be empty for the claim to succeed. The returned
  // pointer is the object the commands find there, so a test can read and reset its stop and
  // extend flags.
  std::shared_ptr<automation::MeetingBotSessionOwner> claim_owner(std::string session_id, std::uint64_t generation = 1) {
    auto owner = std::make_shared<automation::MeetingBotSessionOwner>();
    owner->session_id = std::move(session_id);
    owner->generation = generation;
    owner->provider = automation::MeetingProvider::Zoom;
    EXPECT_TRUE(world.automation().claim(owner));
    return owner;
  }
};

// Well formed but belonging to no session, so it passes the check of its shape and is answered
// with session_not_found, not invalid_session_id.
constexpr std::string_view kUnknownId = "018bcfe5-687b-79ef-b7aa-12542c21d8af";

TEST(SessionCommands, ABodyCalledForAnotherWindowRefusesAndTouchesNothing) {
  Commands commands;
  fs::create_directories(commands.world.folders.root());
  const std::string ledger = *serialize_session_ledger(testing::valid_ledger());
  test_support::make_file(commands.world.folders.ledger(), ledger);
  // Each body is acceptable, so the window is what gets it refused. If the window were checked
  // after the lookup, the four calls with the unknown id would answer session_not_found instead.
  const std::vector<std::pair<std::string, nlohmann::json>> calls = {
      {"start_local_meeting_bot_session", start_arguments()},
      {"get_local_meeting_bot_session", lookup(kUnknownId)},
      {"cancel_local_meeting_bot_session", lookup(kUnknownId)},
      {"leave_local_meeting_bot_session", lookup(kUnknownId)},
      {"extend_local_meeting_bot_waiting_room", lookup(kUnknownId)},
  };
  commands.world.run([&] {
    for (const auto& [name, arguments] : calls) {
      // "Main" differs from the allowed "main" only by case and the last name is empty: the
      // comparison must be exact. Five commands from four windows make twenty refusals.
      for (const std::string window : {"summary-panel", "recording-control", "Main", ""}) {
        EXPECT_EQ(commands.call(name, arguments, window).outcome(), "meeting_bot_command_not_allowed")
            << name << " from " << window;
      }
    }
  });
  // No recovery ran: the ledger of the earlier run is as it was and no session was restored from it.
  EXPECT_EQ(test_support::read_file(commands.world.folders.ledger()), ledger);
  EXPECT_FALSE(commands.world.manager().lookup(testing::valid_ledger().session_id));
  EXPECT_TRUE(commands.world.events().empty());
}

TEST(SessionCommands, LookupsAnswerTheSessionOrTheRefusalAndARefusedRequestRunsNoBody) {
  Commands commands;
  commands.world.run([&] {
    const auto ref = commands.session_in(State::Launching);
    const std::string id = ref.session_id;
    struct Case {
      std::string name;
      nlohmann::json arguments;
      std::string outcome;
    };
    // The last two rows fail while the arguments are decoded, one for a missing field inside the
    // request and one for a missing request, and their whole message is compared. The rows above
    // them are refused by a short code.
    const std::vector<Case> cases = {
        {"the session", lookup(id), "LAUNCHING"},
        {"schema version 1", lookup(id, 1), "unsupported_schema_version"},
        {"schema version 3", lookup(id, 3), "unsupported_schema_version"},
        {"a malformed id", lookup("not-a-session"), "invalid_session_id"},
        {"no such session", lookup(kUnknownId), "session_not_found"},
        {"a request without its id", {{"request", {{"schemaVersion", 2u}}}},
         "invalid args `request` for command `get_local_meeting_bot_session`: missing field `sessionId`"},
        {"no request", nlohmann::json::object(),
         "invalid args `request` for command `get_local_meeting_bot_session`: command get_local_meeting_bot_session "
         "missing required key request"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(commands.call("get_local_meeting_bot_session", c.arguments).outcome(), c.outcome);
    }
    // The answer is the snapshot as the events carry it, its keys in their order.
    auto answer = commands.call("get_local_meeting_bot_session", lookup(id));
    ASSERT_TRUE(answer.value);
    EXPECT_EQ(answer.value->dump(), write_session_snapshot(*commands.world.manager().lookup(id)));
    EXPECT_EQ(answer.value->at("sessionId"), id);
    // The session made no transition since it was created, and the lookups before this one did not
    // advance the number.
    EXPECT_EQ(answer.value->at("sequence"), 1);

    // The same refusals stop the other three before their bodies change anything; cancel and leave find no
    // session by a malformed id, the extend's lookup refuses its shape.
    for (const auto& [name, malformed] : std::vector<std::pair<std::string, std::string>>{
             {"cancel_local_meeting_bot_session", "session_not_found"},
             {"leave_local_meeting_bot_session", "session_not_found"},
             {"extend_local_meeting_bot_waiting_room", "invalid_session_id"}}) {
      EXPECT_EQ(commands.call(name, lookup(id, 1)).outcome(), "unsupported_schema_version") << name;
      EXPECT_EQ(commands.call(name, lookup("x")).outcome(), malformed) << name;
      EXPECT_EQ(commands.call(name, lookup(kUnknownId)).outcome(), "session_not_found") << name;
      // The body lacks its schema version. Just the start of the message is searched for, because
      // the rest differs with the command's name.
      EXPECT_NE(commands.call(name, {{"request", {{"sessionId", id}}}}).rejection.find("invalid args `request`"),
                std::string::npos)
          << name;
    }
    // Twelve refused calls, four for each of the three commands, have left the session where it
    // was.
    EXPECT_EQ(commands.call("get_local_meeting_bot_session", lookup(id)).state(), "LAUNCHING");
  });
  EXPECT_TRUE(commands.world.events().empty());
}

TEST(SessionCommands, AStartAfterTheShutdownBeganAnswersProfileLockedAndRunsNothing) {
  Commands commands;
  commands.world.run([&] {
    // The slot is empty, so the shutdown succeeds with no time to wait. The profile_locked that
    // follows therefore comes from the shutdown and not from another owner.
    EXPECT_TRUE(commands.world.automation().shutdown(0ms));
    EXPECT_EQ(commands.call("start_local_meeting_bot_session", start_arguments()).outcome(), "profile_locked");
  });
  // Neither an event nor a ledger file: the start is refused before it has published or written
  // anything.
  EXPECT_TRUE(commands.world.events().empty());
  EXPECT_FALSE(fs::exists(commands.world.folders.ledger()));
}

TEST(SessionCommands, ACancelWithNoOwnerAndNoRecoveryEndsTheSessionByWhatItsLedgerRemovalReports) {
  struct Case {
    std::string name;
    // Runs after the session's own ledger was written and before the leave, so it can replace that
    // file or occupy the profile.
    std::function<void(Commands&)> before;
    std::string state;
    std::string warnings;
    bool ledger_left;
  };
  const std::vector<Case> cases = {
      {"its ledger removed", [](Commands&) {}, "STOPPED", "[]", false},
      // The publication of LEAVING cannot put it back: the ledger there is another run's, or no file at all.
      {"its ledger replaced by another run's",
       [](Commands& c) {
         test_support::make_file(c.world.folders.ledger(), *serialize_session_ledger(testing::valid_ledger()));
       },
       "STOPPED_WITH_WARNINGS", R"(["browser_cleanup_failed"])", true},
      {"a folder in its place",
       [](Commands& c) {
         // The file has to go first, as a directory cannot be created where a regular file stands.
         // The folder inside makes the entry non-empty, so a plain remove of the ledger path
         // cannot take it away.
         fs::remove(c.world.folders.ledger());
         fs::create_directories(c.world.folders.ledger() / "inside");
       },
       "STOPPED_WITH_WARNINGS", R"(["browser_cleanup_failed"])", true},
      {"the profile in use",
       [](Commands& c) {
         // No worker has run to create the profile folder, and the FIFO that makes the profile
         // count as in use needs it to exist.
         fs::create_directories(c.world.folders.profile());
         test_support::make_fifo(c.world.folders.profile_lock());
       },
       "STOPPED_WITH_WARNINGS", R"(["browser_cleanup_failed"])", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Commands commands;
    commands.world.run([&] {
      const auto ref = commands.session_in(State::Joined);
      c.before(commands);
      const fs::path ledger = commands.world.folders.ledger();
      // Taken before the leave, for the comparison after it. The case with the profile in use is
      // left out of that comparison: its file is still the session's own and follows it to
      // LEAVING, so its text may change.
      const std::string placed = fs::is_regular_file(ledger) ? test_support::read_file(ledger) : "";
      auto answer = commands.call("leave_local_meeting_bot_session", lookup(ref.session_id));
      ASSERT_TRUE(answer.value) << answer.rejection;
      EXPECT_EQ(answer.state(), c.state);
      EXPECT_EQ(answer.value->at("warningCodes").dump(), c.warnings);
      EXPECT_EQ(fs::exists(ledger), c.ledger_left);
      // A placed entry is never followed, rewritten or removed.
      if (c.name != "the profile in use" && fs::is_regular_file(ledger)) {
        EXPECT_EQ(test_support::read_file(ledger), placed);
      }
      if (c.name == "a folder in its place") {
        EXPECT_TRUE(fs::is_directory(ledger / "inside"));
      }
    });
    // Every case passes through LEAVING first, and the trouble with the ledger shows only in the
    // state that ends the session.
    EXPECT_EQ(states_of(commands.world.events()), (Strings{"LEAVING", c.state}));
  }
}

TEST(SessionCommands, ACancelOfARunningSessionTellsItsOwnerAfterThePageSawLeaving) {
  Commands commands;
  commands.world.run([&] {
    const auto ref = commands.session_in(State::Joined);
    auto owner = commands.claim_owner(ref.session_id, ref.generation + 5);  // the generation is not compared
    // With an owner in the slot the command goes no further than LEAVING and the stop flag; ending
    // the session is left to the owner. The same call without an owner would have ended it at
    // once.
    auto first = commands.call("cancel_local_meeting_bot_session", lookup(ref.session_id));
    EXPECT_EQ(first.state(), "LEAVING");
    EXPECT_TRUE(owner->stop.load());
    // The ledger follows the session while it is active.
    EXPECT_EQ(read_session_ledger(commands.world.folders.root()).value()->state, State::Leaving);

    // Lowered again so that the check below proves the second call raises it anew and does not
    // merely find it up.
    owner->stop.store(false);
    auto second = commands.call("leave_local_meeting_bot_session", lookup(ref.session_id));
    EXPECT_EQ(second.state(), "LEAVING");
    // The session was already LEAVING, so the repeat changes nothing and the sequence stays. It is
    // still published, which is why two LEAVING events are expected at the end.
    EXPECT_EQ(second.value->at("sequence"), first.value->at("sequence"));
    EXPECT_TRUE(owner->stop.load());
    // The commands never empty the slot of a running owner; the owner releases it when it is done.
    EXPECT_EQ(commands.world.automation().current_owner(), owner);
  });
  EXPECT_EQ(states_of(commands.world.events()), (Strings{"LEAVING", "LEAVING"}));
}

TEST(SessionCommands, ACancelOfAFinishedSessionAnswersItUnchangedWithOneEventAndWritesNoLedger) {
  Commands commands;
  commands.world.run([&] {
    const auto ref = commands.session_in(State::Joined);
    // No owner was claimed, so this one call takes the session through LEAVING to STOPPED and
    // removes its ledger.
    ASSERT_TRUE(commands.call("cancel_local_meeting_bot_session", lookup(ref.session_id)).value);
    ASSERT_FALSE(fs::exists(commands.world.folders.ledger()));
    auto stopped = commands.call("get_local_meeting_bot_session", lookup(ref.session_id));
    for (const std::string name : {"cancel_local_meeting_bot_session", "leave_local_meeting_bot_session"}) {
      auto again = commands.call(name, lookup(ref.session_id));
      // Compares the whole snapshot, sequence included, so a repeated cancel that counted as a
      // change would fail here.
      EXPECT_EQ(again.value, stopped.value) << name;
    }
    EXPECT_FALSE(fs::exists(commands.world.folders.ledger()));
  });
  // LEAVING and the first STOPPED come from the first cancel, the other two from the repeated
  // cancel and leave, one each. The get in between publishes nothing.
  EXPECT_EQ(states_of(commands.world.events()), (Strings{"LEAVING", "STOPPED", "STOPPED", "STOPPED"}));
}

TEST(SessionCommands, ACancelOfARecoveredSessionWaitsForTheBotProfileToBeFree) {
  Commands commands;
  auto& folders = commands.world.folders;
  fs::create_directories(folders.profile());
  auto crashed = testing::valid_ledger();
  // Cleared so that the duplicate_bot_detected expected at the end is not simply the code read
  // back from this file.
  crashed.failure_code.reset();
  test_support::make_file(folders.ledger(), *serialize_session_ledger(crashed));
  test_support::make_fifo(folders.profile_lock());
  const std::string id = testing::valid_ledger().session_id;
  commands.world.run([&] {
    // Recovery succeeds with false while the lock is present: the session is restored but stays
    // marked as recovering, and its ledger stays on disk.
    ASSERT_EQ(recover_meeting_bot_session(commands.world.app), Result<bool>(false));
    // No owner holds the slot, yet the session is not ended. While it is recovering, an occupied
    // profile keeps it at LEAVING, where a session of this run would end as STOPPED_WITH_WARNINGS.
    EXPECT_EQ(commands.call("cancel_local_meeting_bot_session", lookup(id)).state(), "LEAVING");
    EXPECT_EQ(commands.call("leave_local_meeting_bot_session", lookup(id)).state(), "LEAVING");
    EXPECT_TRUE(fs::exists(folders.ledger()));
    EXPECT_TRUE(commands.world.manager().is_recovering(*commands.world.manager().session_ref(id)));

    // Freeing the profile is the only change, and the same cancel now finishes: the session stops,
    // the ledger goes and the recovering mark is lifted.
    fs::remove(folders.profile_lock());
    auto stopped = commands.call("cancel_local_meeting_bot_session", lookup(id));
    EXPECT_EQ(stopped.state(), "STOPPED");
    EXPECT_EQ(stopped.value->at("failureCode"), "duplicate_bot_detected");
    EXPECT_FALSE(fs::exists(folders.ledger()));
    EXPECT_FALSE(commands.world.manager().is_recovering(*commands.world.manager().session_ref(id)));
  });
}

TEST(SessionCommands, AnExtendSetsTheFlagOnlyForTheRunningOwnerInTheWaitingRoom) {
  struct Case {
    std::string name;
    State state;
    std::optional<std::string> owner;  // the session id of the slot's owner; "" for the session's own
    std::string outcome;
  };
  // Each refused row breaks one condition. The second and third are in the right state without the
  // session's own owner; the last two have that owner but are in the wrong state.
  const std::vector<Case> cases = {
      {"waiting, its owner running", State::WaitingRoom, "", "WAITING_ROOM"},
      {"waiting, another session's owner in the slot", State::WaitingRoom, std::string(kUnknownId),
       "waiting_room_extension_unavailable"},
      {"waiting, no owner", State::WaitingRoom, std::nullopt, "waiting_room_extension_unavailable"},
      {"joined", State::Joined, "", "waiting_room_not_active"},
      {"still launching", State::Launching, "", "waiting_room_not_active"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Commands commands;
    commands.world.run([&] {
      const auto ref = commands.session_in(c.state);
      std::shared_ptr<automation::MeetingBotSessionOwner> owner;
      // No value leaves the slot empty, an empty string claims it for this session, and other text
      // claims it for the session of that id.
      if (c.owner) owner = commands.claim_owner(c.owner->empty() ? ref.session_id : *c.owner);
      const auto before = commands.world.manager().lookup(ref.session_id);
      EXPECT_EQ(commands.call("extend_local_meeting_bot_waiting_room", lookup(ref.session_id)).outcome(), c.outcome);
      if (owner) {
        EXPECT_EQ(owner->extend.load(), c.outcome == "WAITING_ROOM");
        EXPECT_FALSE(owner->stop.load());
      }
      // The request for more time lives in the owner's flag alone. The snapshot, with its
      // sequence, is the same after an accepted extend as after a refused one, and no event is
      // published.
      EXPECT_EQ(commands.world.manager().lookup(ref.session_id), before);
    });
    EXPECT_TRUE(commands.world.events().empty());
  }
}

// Each round's owner waits for its stop flag and then ends the session at once, as the owner thread does when the
// worker answers the leave at once: LEAVING, STOPPED, the ledger cleared, the slot released. Cancels and leaves
// that saw LEAVING are then still on their way to the slot, which they find empty.
TEST(SessionCommands, CancelsAndLeavesRacingTheOwnersCleanEndAnswerItsSnapshotNeverARefusal) {
  Commands commands;
  // Every round's ledger writes are synced, which a loaded machine makes slow; against the body that answered the
  // refused finish, a few rounds already give hundreds of refusals.
  constexpr int kSessions = 50;
  // Even numbers send cancels and odd ones leaves, four of each, so 50 rounds have 400 senders
  // with at least one answer each.
  constexpr int kSenders = 8;
  // Guards outcomes, which the senders of a round all write to.
  std::mutex lock;
  std::map<std::string, int> outcomes;
  commands.world.run([&] {
    auto& manager = commands.world.manager();
    for (int round = 0; round < kSessions; ++round) {
      const auto ref = commands.session_in(State::Joined);
      // Claimed with the session's real generation, because the slot is later released by this
      // same ref.
      auto owner = commands.claim_owner(ref.session_id, ref.generation);
      std::thread owner_thread([&, owner] {
        // A spin, not a sleep: the owner's end must land while the senders are still under way.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!owner->stop.load()) {
          ASSERT_LT(std::chrono::steady_clock::now(), deadline);
          std::this_thread::yield();
        }
        publish_if_changed(commands.world.app, manager, manager.cancel(ref.session_id));
        // An empty list of warnings makes the end a plain STOPPED, which is checked after the
        // round.
        publish_if_changed(commands.world.app, manager, manager.finish_cleanup(ref, {}));
        (void)clear_session_ledger_locked(commands.world.app, ref);
        // Released last. A sender that finds the slot empty therefore finds the session already
        // stopped and its ledger cleared; releasing earlier would let it meet a session still
        // LEAVING with no owner.
        release_automation_slot(commands.world.automation(), ref);
      });
      // Holds the senders back until all eight threads exist, so that they call together and not
      // one after another as they are created.
      std::atomic<bool> go = false;
      std::vector<std::thread> senders;
      for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
          while (!go.load()) std::this_thread::yield();
          const std::string name = s % 2 ? "leave_local_meeting_bot_session" : "cancel_local_meeting_bot_session";
          // LEAVING means the owner has yet to finish, so the sender asks again, which gives it
          // further chances to arrive just as the slot empties.
          for (;;) {
            auto answer = commands.call(name, lookup(ref.session_id));
            // Taken after the call has returned, so that the counting is serialised but the
            // commands still race each other.
            std::lock_guard held(lock);
            ++outcomes[answer.outcome()];
            // A refusal has an empty state, so it ends the sender too, after it has been counted
            // under its code.
            if (answer.state() != "LEAVING") return;
          }
        });
      }
      go.store(true);
      for (auto& sender : senders) sender.join();
      owner_thread.join();
      // Also what the next round depends on: its claim needs an empty slot.
      ASSERT_EQ(commands.world.automation().current_owner(), nullptr);
      ASSERT_EQ(manager.lookup(ref.session_id)->state, State::Stopped);
      ASSERT_FALSE(fs::exists(commands.world.folders.ledger()));
    }
  });
  // Checked once for all rounds. A refusal shows up as an entry of its own, named by its code,
  // with the number of times it was given.
  for (const auto& [outcome, count] : outcomes) {
    EXPECT_TRUE(outcome == "LEAVING" || outcome == "STOPPED") << count << " answers " << outcome;
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::meeting_bot
