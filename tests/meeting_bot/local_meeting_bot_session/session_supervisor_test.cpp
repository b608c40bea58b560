/*
 * Drives the supervisor's whole run through scripted exchanges on a manual clock and compares the
 * published states, failure, warnings and sent commands with a table of cases. A RunCase goes
 * through expect_run into supervise, which builds a session, its ledger, a claimed owner and a
 * real worker process, then replaces the supervisor's access to processes, classifiers and the
 * worker. For each command the fake exchange takes the next script entry, advances the clock, and
 * sets the adapter's verdict before it returns the reply that the supervisor will classify. The
 * leave is answered apart from the script, so cases do not list it there.
 */
#include "meeting_bot/local_meeting_bot_session/session_supervisor.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>

#include "support/bot_session_world.hpp"
#include "support/build_paths.hpp"
#include "meeting_bot/local_meeting_bot_session/bot_worker_support.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

namespace fs = std::filesystem;
namespace automation = local_meeting_bot_automation;
using namespace std::chrono_literals;
using automation::ClassifierAction;
using automation::ClassifierVerdict;
using automation::WorkerCommand;
using Error = AutomationErrorCode;
using testing::BotWorld;
using testing::failure_of;
using testing::states_of;
using Strings = std::vector<std::string>;

// The fake exchange reports this pid in its observations, and the fake read_process recognises it;
// no such process has to exist.
constexpr std::uint32_t kBrowserPid = 424242;
const fs::path kBrowserImage = "/usr/lib/chromium/chromium";

// One exchange of the run: the command the supervisor must send, how long the worker takes, and its answer, which
// is an observation the scripted adapter classifies as `verdict` unless `error` or `reply` say otherwise.
struct Exchange {
  WorkerCommand command;
  ClassifierVerdict verdict{};
  // Added to the manual clock before the answer goes back, so the supervisor already sees the
  // elapsed time when it judges the verdict.
  std::chrono::milliseconds took{0};
  // Wins over `reply` when both are set, and leaves the adapter's verdict untouched.
  std::optional<Error> error;
  std::optional<std::variant<automation::FailureReply, automation::LeaveResultReply>> reply;
  // Runs after the clock has moved and before the answer, error or not, so a flag raised here is
  // visible as soon as the exchange returns.
  std::function<void(automation::MeetingBotSessionOwner&)> then;
};

Exchange on(WorkerCommand command, ClassifierAction action, std::chrono::milliseconds took = 0ms,
            Error reason = Error{0}) {
  return {command, {action, reason}, took, std::nullopt, std::nullopt, nullptr};
}
// Lets a case give a reason without a duration; a number of milliseconds and an error code are
// distinct types, so the two overloads cannot be confused.
Exchange on(WorkerCommand command, ClassifierAction action, Error reason) { return on(command, action, 0ms, reason); }
Exchange then_stop(Exchange exchange) {
  // The answer of this exchange still takes effect before the run ends: a JoinRequested wrapped
  // this way is expected to publish JOINING before LEAVING.
  exchange.then = [](automation::MeetingBotSessionOwner& owner) { owner.stop.store(true); };
  return exchange;
}

// Hands every classifier call the verdict of the exchange just answered, and notes which classifier it was.
class ScriptedAdapter final : public automation::ProviderAdapter {
 public:
  // Has to be set before the reply is returned, because the classifier runs on that reply and
  // reads whatever is stored here at that moment.
  ClassifierVerdict next{};
  std::vector<WorkerCommand> classified;

  std::uint8_t provider_index() const override { return 0; }
  ClassifierVerdict classify_load(const automation::PageObservation&) const override { return noted(WorkerCommand::load); }
  ClassifierVerdict classify_sign_in_check(const automation::PageObservation&) const override {
    return noted(WorkerCommand::sign_in_check);
  }
  ClassifierVerdict classify_prepare(const automation::PageObservation&) const override {
    return noted(WorkerCommand::prepare);
  }
  ClassifierVerdict classify_join(const automation::PageObservation&) const override { return noted(WorkerCommand::join); }
  ClassifierVerdict classify_admission(const automation::PageObservation&, automation::AdmissionTracker&,
                                       std::uint64_t) const override {
    return noted(WorkerCommand::admission);
  }
  ClassifierVerdict classify_monitor(const automation::PageObservation&) const override {
    return noted(WorkerCommand::monitor);
  }
  ClassifierVerdict classify_leave(const automation::PageObservation&) const override { return noted(WorkerCommand::leave); }

 private:
  ClassifierVerdict noted(WorkerCommand command) const {
    // The classifier methods are const, so the cast is needed to record the call. It is well
    // defined because supervise creates the adapter as a non-const object.
    const_cast<ScriptedAdapter*>(this)->classified.push_back(command);
    return next;
  }
};

// The cases name their fields in the initializer, and C++ requires those names in declaration
// order, so moving a field here breaks the cases below. Fields left out keep a default that
// describes a clean end.
struct RunCase {
  std::string name;
  std::deque<Exchange> script{};
  // The leave's answer; none: the leave times out.
  std::optional<automation::LeaveOutcome> leave = automation::LeaveOutcome{true, true, false, false};
  // A script of the scripted worker: the leave then goes to that worker through the real exchange and reader, and
  // `leave` is not used.
  std::optional<std::string> leaving_worker{};
  // Raises the stop flag before the supervisor begins, so the run should go straight to the leave.
  bool stop_before = false;
  // Raises the owner's extend flag, which lengthens the waiting room's limit from 1,800 s to 3,600
  // s.
  bool extend = false;
  // The answer the fake stop_worker gives. It also sets the ledger's expected fate: false means
  // the file must still be there.
  bool worker_ends = true;
  // What the browser identification reads of the reported browser; none: a child of the worker.
  std::optional<ProcessFacts> browser{};
  // Further processes the identification may read, by pid; a parent 0 again stands for the worker.
  std::map<pid_t, ProcessFacts> others{};
  // Expected.
  Strings states{};  // the event states, a repeated state counted once
  // Failure and warnings are compared as the text found in the event payload, so "null" and "[]"
  // stand for no failure and no warnings.
  std::string failure = "null";
  std::string warnings = "[]";
  std::vector<WorkerCommand> sent{};  // checked when not empty
};

// What a run left behind. Failure, warnings and source id come from the last event, the ledger and
// slot flags from right after the supervisor returned.
struct Outcome {
  Strings states;
  std::string failure;
  std::string warnings;
  std::vector<WorkerCommand> sent;
  bool ledger_left = false;
  bool slot_empty = false;
  std::string source_id;
};

Strings collapsed(const Strings& states) {
  // Drops neighbours that are equal and keeps later returns: LAUNCHING, LAUNCHING, PREJOIN becomes
  // LAUNCHING, PREJOIN, while JOINED, RECONNECTING, JOINED stays as it is.
  Strings out;
  for (const auto& s : states)
    if (out.empty() || out.back() != s) out.push_back(s);
  return out;
}

std::string warnings_of(const std::string& payload) {
  auto at = payload.find("\"warningCodes\":");
  if (at == std::string::npos) return "";
  // 15 is the length of the key with its quotes and colon. From there the text is cut up to and
  // including the first closing bracket, so "warningCodes":["leave_failed"] gives
  // ["leave_failed"]. This works as long as no code contains a bracket.
  at += 15;
  return payload.substr(at, payload.find(']', at) + 1 - at);
}

std::string source_of(const std::string& payload) {
  auto at = payload.find("\"applicationSourceId\":");
  if (at == std::string::npos) return "";
  // 22 is the length of the key with its quotes and colon. An unquoted null is returned as the
  // word null; otherwise the position is at the opening quote, and the text between it and the
  // next quote is returned.
  at += 22;
  if (payload.compare(at, 4, "null") == 0) return "null";
  return payload.substr(at + 1, payload.find('"', at + 1) - at - 1);
}

// Takes the case by value because the script is used up while it plays. The ASSERTs sit in a
// lambda without a result, so a failed one ends the lambda alone and the caller compares an
// incomplete Outcome.
Outcome supervise(RunCase run) {
  BotWorld world;
  Outcome outcome;
  world.run([&] {
    auto ref = world.start_session();
    // The file has to exist before the run; otherwise its absence afterwards would not show that
    // the supervisor removed it.
    ASSERT_TRUE(write_session_ledger(world.app, world.manager(), ref));
    auto owner = std::make_shared<automation::MeetingBotSessionOwner>();
    owner->session_id = ref.session_id;
    owner->generation = ref.generation;
    owner->provider = meeting_provider_of(ref.service);
    owner->stop.store(run.stop_before);
    owner->extend.store(run.extend);
    // The owner has to hold the slot first, so that an empty slot at the end shows the supervisor
    // gave it back.
    ASSERT_TRUE(world.automation().claim(owner));

    auto worker = testing::spawn_scripted_worker(world.clock, run.leaving_worker.value_or("silent"));
    ASSERT_TRUE(worker);
    // Read now because the worker is moved into the supervisor later, while read_process still
    // needs the pid to recognise it.
    const pid_t worker_pid = worker->pid();
    auto channel = automation::make_reply_channel();
    // The reader runs just for the cases whose leave is answered by the process itself. In the
    // others the fake exchange makes up the replies and the process mainly supplies a real pid.
    if (run.leaving_worker) {
      ASSERT_TRUE(worker->start_reader(std::move(channel.sender)));
    }

    ScriptedAdapter adapter;
    SupervisorWorld supervisor;
    // The supervisor gets a reference, so the adapter has to outlive the run; it lives in this
    // same scope.
    supervisor.adapter = [&](automation::MeetingProvider) -> const automation::ProviderAdapter& { return adapter; };
    supervisor.accept_browser_executable = [](const fs::path& path) { return path == kBrowserImage; };
    supervisor.read_process = [&](pid_t pid) -> Result<ProcessFacts> {
      // The worker's start of 5000 is the mark the browser is measured against: the default
      // browser starts at 5001, and one case uses 4999 to be refused.
      if (pid == worker_pid) return ProcessFacts{1, 5000, FAKE_MEETING_WORKER};
      if (pid == static_cast<pid_t>(kBrowserPid))
      {
        ProcessFacts facts = run.browser.value_or(ProcessFacts{0, 5001, kBrowserImage});
        // Parent 0 in a case stands for the worker, whose pid only the run knows.
        if (facts.parent == 0) facts.parent = worker_pid;
        return facts;
      }
      if (auto found = run.others.find(pid); found != run.others.end()) {
        ProcessFacts facts = found->second;
        if (facts.parent == 0) facts.parent = worker_pid;
        return facts;
      }
      // A pid that is neither the worker, the browser nor listed in the case cannot be read, as
      // with the parent 99 in one case.
      return fail("process_status_unavailable");
    };
    supervisor.stop_worker = [&](automation::MeetingAutomationWorker&, platform::Clock::TimePoint) {
      return run.worker_ends;
    };
    std::uint64_t sequence = 0;
    supervisor.exchange = [&](automation::MeetingAutomationWorker& driven, automation::WorkerReplySource& replies,
                              automation::WorkerExchangeState& state, automation::SessionIdU128 id,
                              std::uint64_t generation, WorkerCommand command, platform::Clock::TimePoint origin,
                              const std::atomic<bool>* stop) -> std::expected<automation::WorkerReply, Error> {
      // Noted before the stop check, so a command that is cancelled at once still shows up in
      // `sent`.
      outcome.sent.push_back(command);
      // Ends the exchange early once the flag is up. A leave passed that flag would be cancelled
      // here as well and miss its answer, so the clean ends after a stop need the leave to come
      // with a null stop.
      if (stop != nullptr && stop->load()) {
        state.leaving = true;
        return std::unexpected(Error::Cancelled);
      }
      automation::WorkerReply reply{{id, generation}, ++sequence, automation::ObservationReply{kBrowserPid, {}}};
      if (command == WorkerCommand::leave) {
        // By the time the leave goes out, the exchange state has to be marked as leaving, also in
        // runs that end by a failure, where the cancel branch above did not mark it.
        EXPECT_TRUE(state.leaving);
        // The manual clock stands still, so the real exchange waits for the worker's answers, never out its time.
        if (run.leaving_worker)
          return automation::exchange_worker_command(driven, replies, state, id, generation, command, origin, stop);
        // The missing outcome is reported as a timeout at once, without moving the clock.
        if (!run.leave) return std::unexpected(Error::TimedOut);
        reply.payload = automation::LeaveResultReply{*run.leave};
        return reply;
      }
      // A run that asks for more than the case scripted is marked as failed and gets a broken
      // channel, which makes the supervisor end instead of asking on.
      if (run.script.empty()) {
        ADD_FAILURE() << "no exchange scripted for command " << static_cast<int>(command);
        return std::unexpected(Error::ChannelBroken);
      }
      Exchange next = std::move(run.script.front());
      run.script.pop_front();
      // A wrong command is reported but still gets the scripted answer, so the run goes on and the
      // later comparison of states shows where it led.
      EXPECT_EQ(command, next.command);
      world.clock.advance(next.took);
      if (next.then) next.then(*owner);
      if (next.error) return std::unexpected(*next.error);
      if (next.reply) {
        // The case's variant has fewer alternatives than the reply's payload, so the held value is
        // unpacked and assigned instead of assigning the variant as a whole.
        std::visit([&](auto& payload) { reply.payload = payload; }, *next.reply);
        return reply;
      }
      adapter.next = next.verdict;
      return reply;
    };

    // Called directly, so it plays the whole run on this thread and the locals the lambdas refer
    // to stay alive until it returns.
    run_meeting_session_owner(world.app, owner, std::move(worker), std::move(channel.receiver), ref, supervisor);
    // Entries left over mean the run ended sooner than the case says, which equal states alone
    // might hide.
    EXPECT_TRUE(run.script.empty()) << run.script.size() << " scripted exchanges left";
    outcome.ledger_left = fs::exists(world.folders.ledger());
    outcome.slot_empty = world.automation().current_owner() == nullptr;
  });
  auto events = world.events();
  outcome.states = collapsed(states_of(events));
  if (!events.empty()) {
    outcome.failure = failure_of(events.back());
    outcome.warnings = warnings_of(events.back());
    outcome.source_id = source_of(events.back());
  }
  return outcome;
}

// The expectations are copied out first because the case is then moved into supervise.
void expect_run(RunCase run) {
  SCOPED_TRACE(run.name);
  const Strings states = run.states;
  const std::string failure = run.failure, warnings = run.warnings;
  const auto sent = run.sent;
  const bool worker_ends = run.worker_ends;
  Outcome outcome = supervise(std::move(run));
  EXPECT_EQ(outcome.states, states);
  EXPECT_EQ(outcome.failure, failure);
  EXPECT_EQ(outcome.warnings, warnings);
  if (!sent.empty()) {
    EXPECT_EQ(outcome.sent, sent);
  }
  EXPECT_TRUE(outcome.slot_empty);
  // The ledger goes once the session has ended and its worker is known to be gone; otherwise recovery needs it.
  EXPECT_EQ(outcome.ledger_left, !worker_ends);
}

using enum WorkerCommand;
using A = ClassifierAction;

// The road up to a chosen phase, every step accepted at once.
std::deque<Exchange> up_to(WorkerCommand phase) {
  // Returns as soon as the wanted phase is reached: up_to(prepare) holds a load and a
  // sign_in_check exchange, up_to(monitor) five exchanges. They add no time, so the durations in a
  // case belong to the phase it is about.
  std::deque<Exchange> road;
  if (phase == load) return road;
  road.push_back(on(load, A::PageLoaded));
  if (phase == sign_in_check) return road;
  road.push_back(on(sign_in_check, A::NoSignInBlocker));
  if (phase == prepare) return road;
  road.push_back(on(prepare, A::ReadyToJoin));
  if (phase == join) return road;
  road.push_back(on(join, A::JoinRequested));
  if (phase == admission) return road;
  road.push_back(on(admission, A::Admitted));
  return road;
}
// Appends the case's own exchanges to the road: up_to(join, {x}) plays load, sign_in_check and
// prepare, then x.
std::deque<Exchange> up_to(WorkerCommand phase, std::initializer_list<Exchange> rest) {
  auto road = up_to(phase);
  road.insert(road.end(), rest.begin(), rest.end());
  return road;
}

// A load exchange that ends with `code` instead of a reply.
Exchange error_of(Error code) {
  // The KeepWaiting is a filler, because the error is returned before a verdict reaches the
  // adapter.
  Exchange e = on(load, A::KeepWaiting);
  e.error = code;
  return e;
}

// Nothing is published before the first observation has named the browser.
const Strings kEndedBeforeIdentified{"FAILED", "LEAVING", "STOPPED"};
// An observation has named the browser here, so LAUNCHING goes out before the failure. The next
// three lists lengthen the road before FAILED and share the same ending.
const Strings kEndedFromLaunching{"LAUNCHING", "FAILED", "LEAVING", "STOPPED"};
const Strings kEndedFromPrejoin{"LAUNCHING", "PREJOIN", "FAILED", "LEAVING", "STOPPED"};
const Strings kEndedFromJoining{"LAUNCHING", "PREJOIN", "JOINING", "FAILED", "LEAVING", "STOPPED"};
const Strings kEndedFromJoined{"LAUNCHING", "PREJOIN", "JOINING", "JOINED", "FAILED", "LEAVING", "STOPPED"};

TEST(SupervisorPhases, WalksTheMeetingToTheMonitorAndLeavesOnTheStopFlag) {
  RunCase run{.name = "the whole road", .script = up_to(monitor, {then_stop(on(monitor, A::InMeeting))})};
  run.states = {"LAUNCHING", "PREJOIN", "JOINING", "JOINED", "LEAVING", "STOPPED"};
  run.sent = {load, sign_in_check, prepare, join, admission, monitor, leave};
  // supervise gets a copy, so the expectations in `run` can still be read afterwards. The test
  // calls it directly because expect_run does not look at the source id.
  auto outcome = supervise(run);
  EXPECT_EQ(outcome.states, run.states);
  EXPECT_EQ(outcome.sent, run.sent);
  EXPECT_EQ(outcome.failure, "null");
  // The id joins the browser's pid with its start value in hexadecimal: 5001 is 1389.
  EXPECT_EQ(outcome.source_id, "process:424242:1389");
  EXPECT_FALSE(outcome.ledger_left);
  EXPECT_TRUE(outcome.slot_empty);
}

TEST(SupervisorPhases, TheLoadPhaseToleratesForeignPagesForItsLimitOnly) {
  // The second unsupported page comes with 18'500 ms scripted, still below the 20 s limit, so the
  // load goes on and the third answer is accepted.
  expect_run({.name = "UnsupportedPage for 19 s, then loaded",
              .script = {on(load, A::Failure, 18'500ms, Error::UnsupportedPage),
                         on(load, A::Failure, Error::UnsupportedPage),
                         then_stop(on(load, A::PageLoaded))},
              .states = {"LAUNCHING", "LEAVING", "STOPPED"}});
  // The limit counts as reached at exactly 20'000 ms, and the failure then keeps the page's own
  // code instead of that of a timeout.
  expect_run({.name = "UnsupportedPage at 20 s",
              .script = {on(load, A::Failure, 20'000ms, Error::UnsupportedPage)},
              .states = kEndedFromLaunching,
              .failure = "provider_ui_unsupported"});
  expect_run({.name = "another failure at once",
              .script = {on(load, A::Failure, Error::MeetingNotFound)},
              .states = kEndedFromLaunching,
              .failure = "meeting_not_found"});
  // The script adds just 19'750 ms, yet the third load is expected to end the run, so the rest of
  // the limit has to pass between exchanges. InMeeting counts as more waiting in this phase.
  expect_run({.name = "KeepWaiting past 20 s",
              .script = {on(load, A::KeepWaiting, 19'750ms), on(load, A::InMeeting), on(load, A::KeepWaiting)},
              .states = kEndedFromLaunching,
              .failure = "join_verification_failed",
              .sent = {load, load, load, leave}});
  // Admitted has no meaning during the load and ends the run at once, unlike InMeeting in the case
  // above.
  expect_run({.name = "an action of another phase",
              .script = {on(load, A::Admitted)},
              .states = kEndedFromLaunching,
              .failure = "provider_ui_unsupported"});
}

TEST(SupervisorPhases, TheSignInCheckWaitsForTheUserWithoutALimit) {
  // The captcha moves the session to AUTH_REQUIRED, where a KeepWaiting after 3'600'000 ms, one
  // hour, is harmless. In LAUNCHING the same answer ends the run after 30 s.
  expect_run({.name = "a captcha, cleared an hour later",
              .script = up_to(sign_in_check, {on(sign_in_check, A::UserActionRequired, Error::CaptchaRequired),
                                              on(sign_in_check, A::KeepWaiting, 3'600'000ms),
                                              on(sign_in_check, A::NoSignInBlocker),
                                              then_stop(on(prepare, A::KeepWaiting))}),
              .states = {"LAUNCHING", "AUTH_REQUIRED", "PREJOIN", "LEAVING", "STOPPED"}});
  // The refused state change ends the run, and the published failure is that of the failed change,
  // with no trace of the consent prompt.
  expect_run({.name = "a consent prompt while LAUNCHING, which the table refuses",
              .script = up_to(sign_in_check, {on(sign_in_check, A::UserActionRequired, Error::ConsentRequired)}),
              .states = kEndedFromLaunching,
              .failure = "join_verification_failed"});
  // One millisecond over the limit is enough, because the session has not moved to AUTH_REQUIRED,
  // which would lift it.
  expect_run({.name = "30 s of nothing while LAUNCHING",
              .script = up_to(sign_in_check, {on(sign_in_check, A::KeepWaiting, 30'001ms)}),
              .states = kEndedFromLaunching,
              .failure = "join_verification_failed"});
  expect_run({.name = "a failure",
              .script = up_to(sign_in_check, {on(sign_in_check, A::Failure, Error::BrowserUnavailable)}),
              .states = kEndedFromLaunching,
              .failure = "browser_missing"});
  expect_run({.name = "an action of another phase",
              .script = up_to(sign_in_check, {on(sign_in_check, A::ReadyToJoin)}),
              .states = kEndedFromLaunching,
              .failure = "provider_ui_unsupported"});
}

TEST(SupervisorPhases, PrepareAndJoinReturnFromAUserActionToThePreJoin) {
  // The 600'000 ms pass while the user has to act and do not count against the 30 s for preparing,
  // so the KeepWaiting that follows does not end the run.
  expect_run({.name = "prepare: user action without a limit, then preparation goes on",
              .script = up_to(prepare, {on(prepare, A::UserActionRequired, Error::MeetingNotStarted),
                                        on(prepare, A::InMeeting, 600'000ms), on(prepare, A::KeepWaiting),
                                        then_stop(on(prepare, A::ReadyToJoin))}),
              .states = {"LAUNCHING", "PREJOIN", "USER_ACTION_REQUIRED", "PREJOIN", "LEAVING", "STOPPED"},
              .failure = "null"});
  expect_run({.name = "prepare: 30 s",
              .script = up_to(prepare, {on(prepare, A::KeepWaiting, 30'001ms)}),
              .states = kEndedFromPrejoin,
              .failure = "join_verification_failed"});
  expect_run({.name = "prepare: the meeting is gone",
              .script = up_to(prepare, {on(prepare, A::Terminal, Error::MeetingNotFound)}),
              .states = kEndedFromPrejoin,
              .failure = "meeting_not_found"});
  // A join request that arrives during the user action has to pass through PREJOIN again before
  // JOINING; the list of states fixes that order.
  expect_run({.name = "join: user action, then the join request leaves it",
              .script = up_to(join, {on(join, A::UserActionRequired, Error::BrowserPolicyBlocked),
                                     then_stop(on(join, A::JoinRequested))}),
              .states = {"LAUNCHING", "PREJOIN", "USER_ACTION_REQUIRED", "PREJOIN", "JOINING", "LEAVING", "STOPPED"}});
  // InMeeting is no success in the join phase: it counts as waiting, and the limit ends the run as
  // it does in prepare.
  expect_run({.name = "join: 30 s",
              .script = up_to(join, {on(join, A::InMeeting, 30'001ms)}),
              .states = kEndedFromPrejoin,
              .failure = "join_verification_failed"});
  expect_run({.name = "join: blocked",
              .script = up_to(join, {on(join, A::Terminal, Error::ExternalBotBlocked)}),
              .states = kEndedFromPrejoin,
              .failure = "external_bot_blocked"});
  expect_run({.name = "join: an action of another phase",
              .script = up_to(join, {on(join, A::Admitted)}),
              .states = kEndedFromPrejoin,
              .failure = "provider_ui_unsupported"});
}

TEST(SupervisorPhases, AdmissionGetsOneSecondJoinAndTheWaitingRoomItsOwnLimit) {
  // The first 90 s lead to a second join, the second 90 s to the end. The new attempt gets the
  // full time again, 180'002 ms in all, and the session stays in JOINING without returning to
  // PREJOIN.
  expect_run({.name = "90 s without admission twice",
              .script = up_to(admission, {on(admission, A::KeepWaiting, 90'001ms), on(join, A::JoinRequested),
                                          on(admission, A::InMeeting, 90'001ms)}),
              .states = kEndedFromJoining,
              .failure = "join_verification_failed",
              .sent = {load, sign_in_check, prepare, join, admission, join, admission, leave}});
  expect_run({.name = "90 s, then admitted after the second join",
              .script = up_to(admission, {on(admission, A::KeepWaiting, 90'001ms), on(join, A::JoinRequested),
                                          then_stop(on(admission, A::Admitted))}),
              .states = {"LAUNCHING", "PREJOIN", "JOINING", "JOINED", "LEAVING", "STOPPED"}});
  // The limit runs from entering the waiting room. Counted from the start of admission, 60'000 +
  // 1'799'750 ms would pass 1'800'000 at the second answer, but a third admission command is
  // expected.
  expect_run({.name = "the waiting room's 1,800 s",
              .script = up_to(admission, {on(admission, A::InWaitingRoom, 60'000ms),
                                          on(admission, A::InWaitingRoom, 1'799'750ms),
                                          on(admission, A::InWaitingRoom)}),
              .states = {"LAUNCHING", "PREJOIN", "JOINING", "WAITING_ROOM", "FAILED", "LEAVING", "STOPPED"},
              .failure = "join_verification_failed",
              .sent = {load, sign_in_check, prepare, join, admission, admission, admission, leave}});
  // The same edge with the extend flag up: 3'599'750 ms is still within the limit, and the next
  // answer is past it.
  expect_run({.name = "the extended waiting room's 3,600 s",
              .script = up_to(admission, {on(admission, A::InWaitingRoom), on(admission, A::InWaitingRoom, 3'599'750ms),
                                          on(admission, A::InWaitingRoom)}),
              .extend = true,
              .states = {"LAUNCHING", "PREJOIN", "JOINING", "WAITING_ROOM", "FAILED", "LEAVING", "STOPPED"},
              .failure = "join_verification_failed",
              .sent = {load, sign_in_check, prepare, join, admission, admission, admission, leave}});
  // A refusal by the meeting has a state of its own in place of FAILED, and the leave is still
  // sent.
  expect_run({.name = "rejected",
              .script = up_to(admission, {on(admission, A::Terminal, Error::JoinRejected)}),
              .states = {"LAUNCHING", "PREJOIN", "JOINING", "REJECTED", "LEAVING", "STOPPED"},
              .failure = "join_rejected",
              .sent = {load, sign_in_check, prepare, join, admission, leave}});
  expect_run({.name = "a failure",
              .script = up_to(admission, {on(admission, A::Failure, Error::PolicyViolation)}),
              .states = kEndedFromJoining,
              .failure = "provider_ui_unsupported"});
}

TEST(SupervisorPhases, TheMonitorFollowsReconnectsUntilTheThird) {
  // The monitor has no limit of its own: two hours in the meeting pass before the end, which is
  // published as a failure with its own code.
  expect_run({.name = "the meeting ends",
              .script = up_to(monitor, {on(monitor, A::InMeeting, 7'200'000ms),
                                        on(monitor, A::Terminal, Error::MeetingEnded)}),
              .states = kEndedFromJoined,
              .failure = "meeting_ended"});
  // After a reconnect the admission classifier decides about the return, so the script switches to
  // admission. The third Reconnecting ends the run without another admission command.
  expect_run({.name = "three reconnects",
              .script = up_to(monitor, {on(monitor, A::Reconnecting), on(admission, A::Admitted),
                                        on(monitor, A::Reconnecting), on(admission, A::Admitted),
                                        on(monitor, A::Reconnecting)}),
              .states = {"LAUNCHING", "PREJOIN", "JOINING", "JOINED", "RECONNECTING", "JOINED", "RECONNECTING",
                         "JOINED", "RECONNECTING", "FAILED", "LEAVING", "STOPPED"},
              .failure = "reconnect_exhausted"});
  // An end reported while reconnecting keeps its code, meeting_ended, and does not count as
  // used-up reconnects.
  expect_run({.name = "the meeting ends while reconnecting",
              .script = up_to(monitor, {on(monitor, A::Reconnecting), on(admission, A::Terminal, Error::MeetingEnded)}),
              .states = {"LAUNCHING", "PREJOIN", "JOINING", "JOINED", "RECONNECTING", "FAILED", "LEAVING", "STOPPED"},
              .failure = "meeting_ended"});
  expect_run({.name = "an action of another phase",
              .script = up_to(monitor, {on(monitor, A::JoinRequested)}),
              .states = kEndedFromJoined,
              .failure = "provider_ui_unsupported"});
}

TEST(SupervisorPhases, WorkerRepliesAndExchangeErrorsEndTheRunWithTheirCodes) {
  auto reply_of = [](std::variant<automation::FailureReply, automation::LeaveResultReply> payload) {
    Exchange e = on(load, A::KeepWaiting);
    // Such a reply carries no observation and so names no browser, which is why these cases end
    // without a LAUNCHING event.
    e.reply = payload;
    return e;
  };
  expect_run({.name = "a FAILURE reply",
              .script = {reply_of(automation::FailureReply{Error::SignInRequired})},
              .states = kEndedBeforeIdentified,
              .failure = "authentication_required"});
  // A leave result in answer to a load is treated like a lost worker, not as a leave that went
  // well.
  expect_run({.name = "an unasked LEAVE RESULT",
              .script = {reply_of(automation::LeaveResultReply{})},
              .states = kEndedBeforeIdentified,
              .failure = "browser_missing"});
  // Cancelled is an ordinary stop because the flag is up when the error arrives. The same code
  // without the flag, last in the list below, is a failure.
  Exchange stopped_meanwhile = then_stop(error_of(Error::Cancelled));
  expect_run({.name = "a stop during the exchange",
              .script = {stopped_meanwhile},
              .states = {"LAUNCHING", "LEAVING", "STOPPED"},
              .sent = {load, leave}});
  // A broken channel means the worker is gone and is published as a missing browser; the other
  // four codes share the verification failure.
  for (auto [code, failure] : std::vector<std::pair<Error, std::string>>{
           {Error::ChannelBroken, "browser_missing"},
           {Error::TimedOut, "join_verification_failed"},
           {Error::StaleReply, "join_verification_failed"},
           {Error::SessionMismatch, "join_verification_failed"},
           {Error::Cancelled, "join_verification_failed"}}) {
    expect_run({.name = "exchange error " + failure,
                .script = {error_of(code)},
                .states = kEndedBeforeIdentified,
                .failure = failure});
  }
}

TEST(SupervisorPhases, OnlyTheWorkersOwnBrowserIsAccepted) {
  // 77 is a child of the worker that runs the worker's image, 78 is a child of 77, and 79 is a
  // child of the worker that runs a shell. The browser may hang below the worker itself or below a
  // process like 77, but not one step deeper and not below another image.
  const std::map<pid_t, ProcessFacts> keepers{{77, {0, 4000, FAKE_MEETING_WORKER}},
                                              {78, {77, 4000, FAKE_MEETING_WORKER}},
                                              {79, {0, 4000, "/bin/sh"}}};
  struct Case {
    std::string name;
    ProcessFacts browser;
    bool accepted;
  };
  // The start values draw the line at the worker's own 5000: 5001 and 5000 are accepted, 4999 is
  // refused because a process older than the worker cannot have been started by it.
  for (const Case& c : std::vector<Case>{
           {"a child of the worker", {0, 5001, kBrowserImage}, true},
           {"started in the same tick as the worker", {0, 5000, kBrowserImage}, true},
           {"a child of the worker's keeper", {77, 5001, kBrowserImage}, true},
           {"a grandchild of the keeper", {78, 5001, kBrowserImage}, false},
           {"a child of a child that runs another image", {79, 5001, kBrowserImage}, false},
           {"a parent that is not the worker", {99, 5001, kBrowserImage}, false},
           {"an image that is not the browser", {0, 5001, "/bin/sleep"}, false},
           {"started before the worker", {0, 4999, kBrowserImage}, false}}) {
    RunCase run{.name = c.name, .script = {then_stop(on(load, A::PageLoaded))}};
    // An accepted browser needs the stop flag, as the run would go on to the sign-in check. A
    // refused one has to end the run by itself, so no stop is scripted.
    if (!c.accepted) run.script = {on(load, A::PageLoaded)};
    run.browser = c.browser;
    run.others = keepers;
    run.states = c.accepted ? Strings{"LAUNCHING", "LEAVING", "STOPPED"} : kEndedBeforeIdentified;
    run.failure = c.accepted ? "null" : "browser_missing";
    expect_run(run);
  }
}

TEST(SupervisorPhases, TheTeardownCollectsTheLeavesWarningsAndKeepsTheLedgerOfAWorkerThatLives) {
  // The flag is looked at before the first command, so no load is sent and the leave is the whole
  // exchange with the worker.
  expect_run({.name = "stopped before the first pass",
              .stop_before = true,
              .states = {"LAUNCHING", "LEAVING", "STOPPED"},
              .sent = {leave}});
  // Without an answer neither the leave nor the closing of the browser is confirmed, so both
  // warnings are published; the failure stays null because the stop was asked for.
  expect_run({.name = "no LEAVE RESULT",
              .leave = std::nullopt,
              .stop_before = true,
              .states = {"LAUNCHING", "LEAVING", "STOPPED_WITH_WARNINGS"},
              .warnings = R"(["leave_failed","browser_cleanup_failed"])"});
  // The cleanup warning is expected once in the list even when it comes up more than once.
  expect_run({.name = "left, the browser not closed, a repeated warning",
              .leave = automation::LeaveOutcome{true, false, false, true},
              .stop_before = true,
              .states = {"LAUNCHING", "LEAVING", "STOPPED_WITH_WARNINGS"},
              .warnings = R"(["browser_cleanup_failed"])"});
  // The late answer to the load arrives while the leave is waiting. It must be passed over: the
  // failure stays that of the timeout, and no warning is added because the leave result still
  // comes.
  expect_run({.name = "a FAILURE the timed-out load still sends before the LEAVE RESULT",
              .script = {error_of(Error::TimedOut)},
              .leaving_worker = "late-failure",
              .states = kEndedBeforeIdentified,
              .failure = "join_verification_failed",
              .sent = {load, leave}});
  // The session itself ends as STOPPED without a warning. The living worker shows in the ledger
  // alone, which expect_run requires to be still there.
  expect_run({.name = "a worker still alive after the final stop",
              .stop_before = true,
              .worker_ends = false,
              .states = {"LAUNCHING", "LEAVING", "STOPPED"}});
}

}  // namespace
}  // namespace vornai_vizez_desktop::meeting_bot
