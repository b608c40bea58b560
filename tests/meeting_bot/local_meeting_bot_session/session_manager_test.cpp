#include "meeting_bot/local_meeting_bot_session/session_manager.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "support/session_world.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

using State = LocalMeetingBotSessionState;
using Code = MeetingBotFailureCode;
using testing::kFirstId;
using testing::SessionWorld;
using testing::valid_ledger;
using testing::valid_start_request;

constexpr std::string_view kSecondId = "018bcfe5-687b-7dcc-9a63-555431a2c455";

// A started session moved along the path a supervisor takes to `target`.
MeetingBotSessionRef started_in(SessionWorld& world, State target) {
  auto view = world.start(valid_start_request());
  EXPECT_TRUE(view) << view.error().code;
  auto ref = *world.manager.session_ref(view->session_id);
  const std::map<State, std::vector<State>> paths = {
      {State::Launching, {}},
      {State::Prejoin, {State::Prejoin}},
      {State::Joining, {State::Prejoin, State::Joining}},
      {State::WaitingRoom, {State::Prejoin, State::Joining, State::WaitingRoom}},
      {State::Joined, {State::Prejoin, State::Joining, State::Joined}},
      {State::Reconnecting, {State::Prejoin, State::Joining, State::Joined, State::Reconnecting}},
      {State::Failed, {State::Failed}},
      {State::Leaving, {State::Failed, State::Leaving}},
      {State::Stopped, {State::Failed, State::Leaving, State::Stopped}},
      {State::Idle, {State::Failed, State::Leaving, State::Stopped, State::Idle}},
      {State::Scheduled, {State::Failed, State::Leaving, State::Stopped, State::Idle, State::Scheduled}},
  };
  for (auto step : paths.at(target)) {
    auto moved = world.manager.transition(ref, SessionTransition{step, std::nullopt});
    EXPECT_TRUE(moved) << moved.error().code;
  }
  return ref;
}

std::string error_of(const Result<LocalMeetingBotSessionSnapshot>& result) {
  return result ? "" : result.error().code;
}

TEST(SessionTransitions, AllowExactlyTheListedPairs) {
  // The table as the session's rules state it, written apart from the product's.
  const std::map<std::string_view, std::set<std::string_view>> allowed = {
      {"IDLE", {"SCHEDULED", "LAUNCHING"}},
      {"SCHEDULED", {"LAUNCHING", "CANCELLED", "EXPIRED"}},
      {"LAUNCHING", {"AUTH_REQUIRED", "PREJOIN", "FAILED"}},
      {"AUTH_REQUIRED", {"PREJOIN", "USER_ACTION_REQUIRED", "CANCELLED"}},
      {"PREJOIN", {"JOINING", "USER_ACTION_REQUIRED", "FAILED"}},
      {"JOINING", {"WAITING_ROOM", "JOINED", "REJECTED", "FAILED"}},
      {"WAITING_ROOM", {"JOINED", "REJECTED", "LEAVING", "EXPIRED"}},
      {"JOINED", {"RECONNECTING", "LEAVING", "FAILED"}},
      {"RECONNECTING", {"JOINED", "USER_ACTION_REQUIRED", "FAILED"}},
      {"USER_ACTION_REQUIRED", {"PREJOIN", "JOINING", "LEAVING", "CANCELLED"}},
      {"REJECTED", {"LEAVING", "STOPPED"}},
      {"LEAVING", {"STOPPED", "STOPPED_WITH_WARNINGS"}},
      {"FAILED", {"LEAVING", "STOPPED_WITH_WARNINGS"}},
      {"STOPPED", {"IDLE"}},
      {"STOPPED_WITH_WARNINGS", {"IDLE"}},
      {"CANCELLED", {"IDLE"}},
      {"EXPIRED", {"IDLE"}},
  };
  ASSERT_EQ(allowed.size(), wire_strings<State>().size());
  for (std::size_t from = 0; from < wire_strings<State>().size(); ++from) {
    for (std::size_t to = 0; to < wire_strings<State>().size(); ++to) {
      const auto from_state = static_cast<State>(from);
      const auto to_state = static_cast<State>(to);
      SCOPED_TRACE(std::string(wire(from_state)) + " -> " + std::string(wire(to_state)));
      LocalMeetingBotSession session;
      session.state = from_state;
      session.failure_code = Code::MeetingEnded;
      session.sequence = 10;
      const bool listed = allowed.at(wire(from_state)).contains(wire(to_state));
      auto applied = session.apply_transition(to_state, std::nullopt);
      if (from == to) {
        // The same state is always accepted; here it only clears the stored code.
        ASSERT_TRUE(applied);
        EXPECT_EQ(session.failure_code, std::nullopt);
        EXPECT_EQ(session.sequence, 11u);
      } else if (listed) {
        ASSERT_TRUE(applied);
        EXPECT_EQ(session.state, to_state);
        EXPECT_EQ(session.failure_code, std::nullopt);
        EXPECT_EQ(session.sequence, 11u);
      } else {
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error().code, "invalid_state_transition");
        EXPECT_EQ(session.state, from_state);
        EXPECT_EQ(session.failure_code, Code::MeetingEnded);
        EXPECT_EQ(session.sequence, 10u);
      }
    }
  }
}

TEST(SessionTransitions, ChangeTheCodeOfTheSameStateOnlyWhenItDiffers) {
  struct Case {
    std::string name;
    std::optional<Code> stored;
    std::optional<Code> given;
    std::uint64_t sequence_after;
  };
  const std::vector<Case> cases = {
      {"no code and none given", std::nullopt, std::nullopt, 5},
      {"the same code", Code::WaitingRoom, Code::WaitingRoom, 5},
      {"another code", Code::WaitingRoom, Code::MeetingEnded, 6},
      {"a code where none was", std::nullopt, Code::WaitingRoom, 6},
      {"none clears a code", Code::WaitingRoom, std::nullopt, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LocalMeetingBotSession session;
    session.state = State::WaitingRoom;
    session.failure_code = c.stored;
    session.sequence = 5;
    ASSERT_TRUE(session.apply_transition(State::WaitingRoom, c.given));
    EXPECT_EQ(session.failure_code, c.given);
    EXPECT_EQ(session.sequence, c.sequence_after);
  }
}

TEST(SessionTransitions, TakeTheTableAsData) {
  const SessionTransitionTable only_idle_to_expired{{State::Idle, {State::Expired}}};
  LocalMeetingBotSession session;
  session.state = State::Idle;
  EXPECT_FALSE(session.apply_transition(State::Launching, std::nullopt, only_idle_to_expired));
  EXPECT_TRUE(session.apply_transition(State::Expired, std::nullopt, only_idle_to_expired));
  EXPECT_EQ(session.state, State::Expired);
}

TEST(SessionManager, MakesSessionIdsFromGenerationCounterProcessAndWallClock) {
  struct Case {
    SessionIdInputs inputs;
    std::string id;
  };
  const std::vector<Case> cases = {
      {{1, 1, 4660, 1'700'000'000, 123'456'789}, std::string(kFirstId)},
      {{2, 2, 4660, 1'700'000'000, 123'456'789}, std::string(kSecondId)},
      {{0, 0, 0, 0, 0}, "00000000-0000-7000-8000-000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(make_session_id(c.inputs), c.id);

  // A later millisecond sorts after; within one millisecond the counter alone changes the mixed part.
  const auto earlier = make_session_id({1, 1, 4660, 1'700'000'000, 123'999'999});
  const auto later = make_session_id({1, 1, 4660, 1'700'000'000, 124'000'000});
  const auto same_ms = make_session_id({1, 2, 4660, 1'700'000'000, 123'456'789});
  EXPECT_LT(earlier, later);
  EXPECT_EQ(same_ms.substr(0, 13), std::string(kFirstId.substr(0, 13)));
  EXPECT_NE(same_ms, kFirstId);
  for (const auto& id : {earlier, later, same_ms}) {
    EXPECT_TRUE(is_session_id_shape(id)) << id;
    EXPECT_EQ(id[14], '7') << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
  }

  SessionIdInputs before_1970;
  split_wall_time(-5, before_1970);
  EXPECT_EQ(before_1970.seconds, 0u);
  EXPECT_EQ(before_1970.nanoseconds, 0u);
}

TEST(SessionManager, TakesEachIdCounterValueOnce) {
  const auto first = take_session_id_counter();
  const auto second = take_session_id_counter();
  EXPECT_GE(first, 1u);
  EXPECT_EQ(second, first + 1);
}

TEST(SessionManager, StartsWithTheFirstFailingCheckAndChangesNothingOnARefusal) {
  struct Case {
    std::string name;
    std::function<void(StartLocalMeetingBotSessionRequest&)> change;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"schema 1 and no notice",
       [](auto& r) {
         r.schema_version = 1;
         r.notice_confirmed = false;
       },
       "invalid_schema_version"},
      {"schema 3", [](auto& r) { r.schema_version = 3; }, "invalid_schema_version"},
      {"no notice and a scheduled mode",
       [](auto& r) {
         r.notice_confirmed = false;
         r.mode = MeetingBotMode::ScheduledOccurrence;
       },
       "notice_not_confirmed"},
      {"a scheduled mode", [](auto& r) { r.mode = MeetingBotMode::ScheduledOccurrence; }, "join_grant_missing"},
      {"an empty join grant", [](auto& r) { r.join_grant_id = ""; }, "join_grant_missing"},
      {"a schedule time", [](auto& r) { r.scheduled_at = "2026-01-01T00:00:00Z"; }, "join_grant_missing"},
      {"a join grant and a recording grant",
       [](auto& r) {
         r.join_grant_id = "j";
         r.recording_grant_id = "r";
       },
       "join_grant_missing"},
      {"a preauthorized recording", [](auto& r) { r.recording_policy = RecordingPolicy::Preauthorized; },
       "recording_grant_missing"},
      {"a recording grant", [](auto& r) { r.recording_grant_id = ""; }, "recording_grant_missing"},
      {"a recording grant and a bad link",
       [](auto& r) {
         r.recording_grant_id = "r";
         r.meeting_url = "zoom";
       },
       "recording_grant_missing"},
      {"a link of another service", [](auto& r) { r.service = MeetingBotService::Teams; }, "invalid_meeting_url"},
      {"a plain http link", [](auto& r) { r.meeting_url = "http://zoom.us/j/1234567890"; }, "invalid_meeting_url"},
      {"no link", [](auto& r) { r.meeting_url = ""; }, "invalid_meeting_url"},
  };
  SessionWorld world;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto request = valid_start_request();
    c.change(request);
    auto started = world.start(request);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code, c.code);
  }
  // Settings that name no host refuse every link.
  auto closed = world.manager.start(valid_start_request(), context::ServiceSettings::closed());
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().code, "invalid_meeting_url");

  // Nothing moved: the first start still gets generation 1 and counter value 1.
  auto started = world.start(valid_start_request());
  ASSERT_TRUE(started) << started.error().code;
  EXPECT_EQ(started->session_id, kFirstId);
  EXPECT_EQ(world.manager.session_ref(kFirstId)->generation, 1u);
}

TEST(SessionManager, StartsANewRunOnlyOverAFinishedSession) {
  struct Case {
    State current;
    std::string code;  // empty: the start succeeds
  };
  const std::vector<Case> cases = {
      {State::Launching, "profile_locked"},
      {State::Joined, "profile_locked"},
      {State::Failed, "profile_locked"},
      {State::Leaving, "profile_locked"},
      {State::Idle, "profile_locked"},
      {State::Scheduled, "profile_locked"},
      {State::Stopped, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(wire(c.current)));
    SessionWorld world;
    auto old = started_in(world, c.current);
    auto before = world.manager.lookup(old.session_id);
    auto started = world.start(valid_start_request(MeetingBotService::Teams));
    if (c.code.empty()) {
      ASSERT_TRUE(started) << started.error().code;
      EXPECT_EQ(started->session_id, kSecondId);
      EXPECT_EQ(world.manager.session_ref(kSecondId)->generation, 2u);
      EXPECT_EQ(error_of(world.manager.lookup(old.session_id)), "session_not_found");
    } else {
      ASSERT_FALSE(started);
      EXPECT_EQ(started.error().code, c.code);
      EXPECT_EQ(world.manager.lookup(old.session_id), before);
    }
  }

  // The blocking session wound down, the same request starts the next generation.
  SessionWorld world;
  auto failed = started_in(world, State::Failed);
  ASSERT_TRUE(world.manager.cancel(failed.session_id));
  ASSERT_TRUE(world.manager.finish_cleanup(failed, {}));
  auto next = world.start(valid_start_request());
  ASSERT_TRUE(next) << next.error().code;
  EXPECT_EQ(world.manager.session_ref(next->session_id)->generation, failed.generation + 1);
}

TEST(SessionManager, AnswersTheStartViewOfALaunchingSession) {
  SessionWorld world;
  auto view = world.start(valid_start_request(MeetingBotService::GoogleMeet));
  ASSERT_TRUE(view);
  EXPECT_EQ(*view, (LocalMeetingBotSessionStartView{.session_id = std::string(kFirstId),
                                                    .service = MeetingBotService::GoogleMeet,
                                                    .state = State::Launching,
                                                    .recording_policy = RecordingPolicy::Manual,
                                                    .application_source_id = std::nullopt,
                                                    .warning_codes = {}}));
  auto snapshot = world.manager.lookup(kFirstId);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->sequence, 1u);
  EXPECT_EQ(snapshot->failure_code, std::nullopt);
  EXPECT_EQ(snapshot->application_source_id, std::nullopt);
}

TEST(SessionManager, LooksUpOnlyAWellShapedCurrentId) {
  SessionWorld world;
  EXPECT_EQ(error_of(world.manager.lookup(kFirstId)), "session_not_found");
  started_in(world, State::Launching);
  std::string upper(kFirstId);
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string underscore(kFirstId);
  underscore[8] = '_';
  const std::vector<std::pair<std::string, std::string>> cases = {
      {std::string(kFirstId), ""},        {std::string(kFirstId.substr(0, 35)), "invalid_session_id"},
      {underscore, "invalid_session_id"}, {std::string(kFirstId) + "0", "invalid_session_id"},
      {"", "invalid_session_id"},         {"g18bcfe5-687b-79ef-b7aa-12542c21d8af", "invalid_session_id"},
      {upper, "session_not_found"},       {std::string(kSecondId), "session_not_found"},
  };
  for (const auto& [id, code] : cases) EXPECT_EQ(error_of(world.manager.lookup(id)), code) << id;
}

TEST(SessionManager, RefusesAStaleCallerInEveryRunCheckedOperation) {
  using Operation = std::function<Result<LocalMeetingBotSessionSnapshot>(LocalMeetingBotSessionManager&,
                                                                         const MeetingBotSessionRef&)>;
  const std::vector<std::pair<std::string, Operation>> operations = {
      {"fail", [](auto& m, const auto& r) { return m.fail(r, Code::MeetingEnded); }},
      {"finish_cleanup", [](auto& m, const auto& r) { return m.finish_cleanup(r, {}); }},
      {"transition", [](auto& m, const auto& r) { return m.transition(r, std::nullopt); }},
      {"record_join_attempt", [](auto& m, const auto& r) { return m.record_join_attempt(r, false); }},
      {"record_reconnect_attempt", [](auto& m, const auto& r) { return m.record_reconnect_attempt(r); }},
      {"set_media_states", [](auto& m, const auto& r) { return m.set_media_states(r, {}); }},
      {"set_application_source_id",
       [](auto& m, const auto& r) { return m.set_application_source_id(r, "process:1:a"); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    SessionWorld world;
    const MeetingBotSessionRef first{std::string(kFirstId), 1, MeetingBotService::Zoom};
    EXPECT_EQ(error_of(operation(world.manager, first)), "session_not_found");
    // A second run with generation 2 is current; refs of the first run or of another service are stale.
    auto current = started_in(world, State::Stopped);
    ASSERT_TRUE(world.start(valid_start_request()));
    auto second = *world.manager.session_ref(kSecondId);
    auto before = world.manager.lookup(kSecondId);
    const std::vector<std::pair<MeetingBotSessionRef, std::string>> refs = {
        {current, "session_not_found"},
        {{second.session_id, 1, second.service}, "stale_generation"},
        {{second.session_id, 3, second.service}, "stale_generation"},
        {{second.session_id, 2, MeetingBotService::Teams}, "stale_generation"},
        {{std::string(kFirstId), 1, MeetingBotService::Teams}, "session_not_found"},
    };
    for (const auto& [ref, code] : refs) {
      EXPECT_EQ(error_of(operation(world.manager, ref)), code) << ref.session_id << " " << ref.generation;
    }
    EXPECT_EQ(world.manager.lookup(kSecondId), before);
  }
}

TEST(SessionManager, FailsAnyRunningStateButLeavesAClosingOneAlone) {
  struct Case {
    State current;
    State after;
    std::uint64_t rise;
  };
  const std::vector<Case> cases = {
      {State::Launching, State::Failed, 1}, {State::Joined, State::Failed, 1},   {State::Failed, State::Failed, 1},
      {State::Idle, State::Failed, 1},      {State::Leaving, State::Leaving, 0}, {State::Stopped, State::Stopped, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(wire(c.current)));
    SessionWorld world;
    auto ref = started_in(world, c.current);
    auto before = *world.manager.lookup(ref.session_id);
    auto failed = world.manager.fail(ref, Code::MeetingEnded);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->state, c.after);
    EXPECT_EQ(failed->sequence, before.sequence + c.rise);
    EXPECT_EQ(failed->failure_code, c.rise ? std::optional(Code::MeetingEnded) : before.failure_code);
  }

  SessionWorld world;
  auto ref = started_in(world, State::Joined);
  const auto start_sequence = world.manager.lookup(ref.session_id)->sequence;
  ASSERT_TRUE(world.manager.fail(ref, Code::AudioRouteLost));
  auto again = world.manager.fail(ref, Code::AudioRouteLost);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->failure_code, Code::AudioRouteLost);
  EXPECT_EQ(again->sequence, start_sequence + 2);
}

TEST(SessionManager, CancelsToLeavingOrCancelledByState) {
  struct Case {
    State current;
    std::optional<Code> code_before;
    State after;
    std::optional<Code> code_after;
    std::uint64_t rise;
  };
  const std::vector<Case> cases = {
      {State::Launching, std::nullopt, State::Leaving, std::nullopt, 1},
      {State::WaitingRoom, std::nullopt, State::Leaving, std::nullopt, 1},
      {State::Idle, std::nullopt, State::Leaving, std::nullopt, 1},
      {State::Failed, Code::MeetingEnded, State::Leaving, Code::MeetingEnded, 1},
      {State::Scheduled, Code::ScheduleExpired, State::Cancelled, std::nullopt, 1},
      {State::Leaving, std::nullopt, State::Leaving, std::nullopt, 0},
      {State::Stopped, std::nullopt, State::Stopped, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(wire(c.current)));
    SessionWorld world;
    auto ref = started_in(world, c.current);
    if (c.code_before) {
      ASSERT_TRUE(world.manager.transition(ref, SessionTransition{c.current, c.code_before}));
    }
    auto before = *world.manager.lookup(ref.session_id);
    auto cancelled = world.manager.cancel(ref.session_id);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->state, c.after);
    EXPECT_EQ(cancelled->failure_code, c.code_after);
    EXPECT_EQ(cancelled->sequence, before.sequence + c.rise);
  }

  // Cancel names the session by id alone: no generation to be stale, only an id to miss.
  SessionWorld world;
  EXPECT_EQ(error_of(world.manager.cancel(kFirstId)), "session_not_found");
  started_in(world, State::Launching);
  EXPECT_EQ(error_of(world.manager.cancel(kSecondId)), "session_not_found");
}

TEST(SessionManager, FinishesTheCleanupOfALeavingSessionWithItsWarnings) {
  struct Case {
    std::string name;
    State current;
    std::vector<Code> warnings;
    std::string code;
    State after;
  };
  const std::vector<Case> cases = {
      {"no warnings", State::Leaving, {}, "", State::Stopped},
      {"two warnings in order",
       State::Leaving,
       {Code::LeaveFailed, Code::BrowserCleanupFailed},
       "",
       State::StoppedWithWarnings},
      {"repeats kept",
       State::Leaving,
       {Code::AudioRestoreFailed, Code::AudioRestoreFailed},
       "",
       State::StoppedWithWarnings},
      {"a failure code as a warning", State::Leaving, {Code::JoinRejected}, "invalid_cleanup_warning", State::Leaving},
      {"not leaving", State::Joined, {}, "invalid_state_transition", State::Joined},
      {"failed, not yet leaving", State::Failed, {Code::LeaveFailed}, "invalid_state_transition", State::Failed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionWorld world;
    auto ref = started_in(world, c.current);
    ASSERT_TRUE(world.manager.transition(ref, SessionTransition{c.current, Code::MeetingEnded}));
    auto before = *world.manager.lookup(ref.session_id);
    auto finished = world.manager.finish_cleanup(ref, c.warnings);
    EXPECT_EQ(error_of(finished), c.code);
    auto now = *world.manager.lookup(ref.session_id);
    EXPECT_EQ(now.state, c.after);
    if (c.code.empty()) {
      EXPECT_EQ(now.warning_codes, c.warnings);
      EXPECT_EQ(now.failure_code, Code::MeetingEnded);
      EXPECT_EQ(now.sequence, before.sequence + 1);
      EXPECT_EQ(*finished, now);
    } else {
      EXPECT_EQ(now, before);
    }
  }

  SessionWorld world;
  const MeetingBotSessionRef none{std::string(kFirstId), 1, MeetingBotService::Zoom};
  EXPECT_EQ(error_of(world.manager.finish_cleanup(none, {Code::JoinRejected})), "invalid_cleanup_warning");
}

TEST(SessionManager, FailsTheJoinOnTheThirdAttemptOrTheFourthWithResets) {
  struct Case {
    std::string name;
    State state;
    bool reset;
    int counted;  // attempts that count before the next one fails
  };
  const std::vector<Case> cases = {
      {"without resets", State::Prejoin, false, 2},
      {"with a reset before each", State::Prejoin, true, 3},
      {"while joining", State::Joining, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionWorld world;
    auto ref = started_in(world, c.state);
    std::uint64_t sequence = world.manager.lookup(ref.session_id)->sequence;
    for (int attempt = 1; attempt <= c.counted; ++attempt) {
      auto counted = world.manager.record_join_attempt(ref, c.reset);
      ASSERT_TRUE(counted);
      EXPECT_EQ(counted->state, c.state) << attempt;
      EXPECT_EQ(counted->sequence, ++sequence);
    }
    auto failed = world.manager.record_join_attempt(ref, c.reset);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->state, State::Failed);
    EXPECT_EQ(failed->failure_code, Code::JoinVerificationFailed);
    EXPECT_EQ(failed->sequence, sequence + 1);
    EXPECT_EQ(error_of(world.manager.record_join_attempt(ref, c.reset)), "invalid_state_transition");
  }

  SessionWorld world;
  auto launching = started_in(world, State::Launching);
  EXPECT_EQ(error_of(world.manager.record_join_attempt(launching, true)), "invalid_state_transition");
}

TEST(SessionManager, FailsTheThirdReconnectOfARun) {
  SessionWorld world;
  auto ref = started_in(world, State::Reconnecting);
  for (int attempt = 1; attempt <= 2; ++attempt) {
    auto counted = world.manager.record_reconnect_attempt(ref);
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->state, State::Reconnecting);
    // Back in the meeting and offline again: the count is never reset.
    ASSERT_TRUE(world.manager.transition(ref, SessionTransition{State::Joined, std::nullopt}));
    ASSERT_TRUE(world.manager.transition(ref, SessionTransition{State::Reconnecting, std::nullopt}));
  }
  const auto sequence = world.manager.lookup(ref.session_id)->sequence;
  auto failed = world.manager.record_reconnect_attempt(ref);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->state, State::Failed);
  EXPECT_EQ(failed->failure_code, Code::ReconnectExhausted);
  EXPECT_EQ(failed->sequence, sequence + 1);

  SessionWorld joined_world;
  auto joined = started_in(joined_world, State::Joined);
  EXPECT_EQ(error_of(joined_world.manager.record_reconnect_attempt(joined)), "invalid_state_transition");
}

TEST(SessionManager, SetsMediaStatesAndTheSourceIdInAnyState) {
  SessionWorld world;
  auto ref = started_in(world, State::Stopped);
  const auto sequence = world.manager.lookup(ref.session_id)->sequence;

  auto unchanged = world.manager.set_media_states(ref, {});
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->sequence, sequence + 1);
  EXPECT_EQ(unchanged->capture_state, MeetingBotCaptureState::NotStarted);

  SessionMediaStates some;
  some.speech_state = MeetingBotSpeechState::Armed;
  some.audio_route_state = MeetingBotAudioRouteState::Verifying;
  auto changed = world.manager.set_media_states(ref, some);
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->speech_state, MeetingBotSpeechState::Armed);
  EXPECT_EQ(changed->audio_route_state, MeetingBotAudioRouteState::Verifying);
  EXPECT_EQ(changed->live_asr_state, MeetingBotLiveAsrState::Off);
  EXPECT_EQ(changed->soniox_state, MeetingBotSonioxState::Disabled);
  EXPECT_EQ(changed->sequence, sequence + 2);

  auto identified = world.manager.set_application_source_id(ref, "process:+0012:00ab");
  ASSERT_TRUE(identified);
  EXPECT_EQ(identified->application_source_id, "process:+0012:00ab");
  EXPECT_EQ(identified->sequence, sequence + 3);

  EXPECT_EQ(error_of(world.manager.set_application_source_id(ref, "process:0:1")), "invalid_application_source_id");
  // The text is judged before the session is looked for.
  const MeetingBotSessionRef stale{ref.session_id, 9, ref.service};
  EXPECT_EQ(error_of(world.manager.set_application_source_id(stale, "process:1:A")), "invalid_application_source_id");
  EXPECT_EQ(world.manager.lookup(ref.session_id), identified);
}

TEST(SessionManager, RestoresALedgerAsAFailedRunInRecovery) {
  SessionWorld world;
  auto ledger = valid_ledger();
  ledger.state = State::Joined;
  ledger.sequence = 41;
  ledger.failure_code.reset();
  auto restored = world.manager.restore_from_ledger(ledger);
  ASSERT_TRUE(restored) << restored.error().code;
  EXPECT_EQ(restored->state, State::Failed);
  EXPECT_EQ(restored->sequence, 42u);
  EXPECT_EQ(restored->failure_code, Code::DuplicateBotDetected);
  EXPECT_EQ(restored->capture_state, MeetingBotCaptureState::Recording);
  EXPECT_EQ(restored->audio_route_state, MeetingBotAudioRouteState::Unknown);
  EXPECT_EQ(restored->warning_codes, ledger.warning_codes);
  EXPECT_EQ(restored->application_source_id, ledger.application_source_id);
  EXPECT_EQ(restored->recording_policy, RecordingPolicy::Preauthorized);

  const MeetingBotSessionRef ref{ledger.session_id, ledger.generation, ledger.service};
  EXPECT_TRUE(world.manager.is_recovering(ref));
  EXPECT_FALSE(world.manager.is_recovering({ledger.session_id, ledger.generation + 1, ledger.service}));
  EXPECT_EQ(error_of(world.manager.restore_from_ledger(valid_ledger())), "profile_locked");

  // Wound down, the restored run still blocks starts until its recovery is finished.
  ASSERT_TRUE(world.manager.cancel(ref.session_id));
  ASSERT_TRUE(world.manager.finish_cleanup(ref, {}));
  auto blocked = world.start(valid_start_request());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().code, "duplicate_bot_detected");

  EXPECT_EQ(error_of(world.manager.finish_recovery({ref.session_id, ref.generation - 1, ref.service})),
            "stale_generation");
  EXPECT_TRUE(world.manager.is_recovering(ref));
  const auto before = world.manager.lookup(ref.session_id);
  auto finished = world.manager.finish_recovery(ref);
  ASSERT_TRUE(finished);
  EXPECT_EQ(*finished, *before);
  EXPECT_EQ(error_of(world.manager.finish_recovery(ref)), "recovery_not_active");
  EXPECT_FALSE(world.manager.is_recovering(ref));

  auto started = world.start(valid_start_request());
  ASSERT_TRUE(started) << started.error().code;
  EXPECT_EQ(world.manager.session_ref(started->session_id)->generation, ledger.generation + 1);
}

TEST(SessionManager, RefusesALedgerThatBreaksARuleOrMeetsASession) {
  SessionWorld world;
  auto bad = valid_ledger();
  bad.state = State::Stopped;
  EXPECT_EQ(error_of(world.manager.restore_from_ledger(bad)), "invalid_session_ledger_state");
  EXPECT_EQ(error_of(world.manager.lookup(bad.session_id)), "session_not_found");

  started_in(world, State::Stopped);
  auto other = valid_ledger();
  other.session_id = std::string(kSecondId);
  EXPECT_EQ(error_of(world.manager.restore_from_ledger(other)), "profile_locked");
  EXPECT_FALSE(world.manager.is_recovering({other.session_id, other.generation, other.service}));
}

TEST(SessionManager, KeepsTheLargestSequenceOnceReached) {
  SessionWorld world;
  auto ledger = valid_ledger();
  ledger.sequence = UINT64_MAX - 1;
  auto restored = world.manager.restore_from_ledger(ledger);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->sequence, UINT64_MAX);
  const MeetingBotSessionRef ref{ledger.session_id, ledger.generation, ledger.service};
  EXPECT_EQ(world.manager.set_media_states(ref, {})->sequence, UINT64_MAX);
  EXPECT_EQ(world.manager.fail(ref, Code::MeetingEnded)->sequence, UINT64_MAX);
  EXPECT_EQ(world.manager.cancel(ref.session_id)->sequence, UINT64_MAX);
  auto stopped = world.manager.finish_cleanup(ref, {});
  ASSERT_TRUE(stopped);
  EXPECT_EQ(stopped->state, State::Stopped);
  EXPECT_EQ(stopped->sequence, UINT64_MAX);
}

TEST(SessionManager, KeepsTheLargestGenerationOnceReached) {
  SessionWorld world;
  auto ledger = valid_ledger();
  ledger.generation = UINT64_MAX;
  const MeetingBotSessionRef ref{ledger.session_id, ledger.generation, ledger.service};
  ASSERT_TRUE(world.manager.restore_from_ledger(ledger));
  ASSERT_TRUE(world.manager.cancel(ref.session_id));
  ASSERT_TRUE(world.manager.finish_cleanup(ref, {}));
  ASSERT_TRUE(world.manager.finish_recovery(ref));
  auto started = world.start(valid_start_request());
  ASSERT_TRUE(started);
  EXPECT_EQ(world.manager.session_ref(started->session_id)->generation, UINT64_MAX);
}

}  // namespace
}  // namespace vornai_vizez_desktop::meeting_bot
