/*
 * Tests how one command is exchanged with the worker: first the check of a single reply, then
 * whole exchanges with deadlines, stops and late answers. The exchanges have a real but silent
 * worker process to write to, while their replies come from a script that moves a manual clock, so
 * waits of up to 45 s take no real time. The exchange state lives on between calls: the last
 * accepted sequence and the leaving flag decide what the next command may do. Several tests depend
 * on that order.
 */
#include "local_meeting_bot_automation/client/worker_exchange.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "local_meeting_bot_automation/client/worker_support.hpp"
#include "platform/testing/manual_clock.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

using namespace std::chrono_literals;
using platform::Clock;
using platform::ManualClock;
using testing::FakeWorker;
using enum AutomationErrorCode;

constexpr SessionIdU128 kId = (SessionIdU128{0x0190a0b1c2d37000} << 64) | 0x8000'0000'0000'0001;
constexpr std::uint64_t kGeneration = 3;

// The identity can be replaced to make a reply that belongs to another session or generation.
WorkerReply observation(std::uint64_t sequence, WorkerIdentity identity = {kId, kGeneration}) {
  return {identity, sequence, ObservationReply{4242, {}}};
}
WorkerReply failure(std::uint64_t sequence) {
  return {{kId, kGeneration}, sequence, FailureReply{TimedOut}};
}
WorkerReply leave_result(std::uint64_t sequence) {
  return {{kId, kGeneration}, sequence, LeaveResultReply{{true, true, false, false}}};
}

// The order is: the reply's identity, leaving, the request's identity, the deadline, the sequence.
// A refused row also breaks the checks that come after its own, so the expected code shows which
// check ran first. The limits are exact: at 1,000 ms a reply is in time and at 1,001 ms late, and
// after sequence 5 only 6 or more is new.
TEST(WorkerReplyCheck, RefusesInItsFixedOrder) {
  struct Case {
    const char* name;
    bool leaving;
    WorkerCommand command;
    SessionIdU128 reply_id;
    std::uint64_t reply_generation;
    SessionIdU128 request_id;
    std::uint64_t sequence;
    std::uint64_t now_ms;
    std::optional<AutomationErrorCode> expected;
  };
  const auto load = WorkerCommand::load;
  const auto leave = WorkerCommand::leave;
  // The state's last accepted sequence is 5 and the request's deadline 1,000 ms.
  const Case cases[] = {
      {"accepted", false, load, kId, kGeneration, kId, 6, 1000, std::nullopt},
      {"other session id first", true, load, kId + 1, kGeneration, kId, 1, 9999, SessionMismatch},
      {"other generation", true, load, kId, kGeneration + 1, kId, 1, 9999, SessionMismatch},
      {"leaving before the request's identity", true, load, kId, kGeneration, kId + 1, 1, 9999, Cancelled},
      {"leaving lets leave through", true, leave, kId, kGeneration, kId, 6, 1000, std::nullopt},
      {"request of another session", false, load, kId, kGeneration, kId + 1, 1, 9999, SessionMismatch},
      {"late before stale", false, load, kId, kGeneration, kId, 5, 1001, TimedOut},
      {"stale", false, load, kId, kGeneration, kId, 5, 1000, StaleReply},
      {"older still", false, load, kId, kGeneration, kId, 0, 0, StaleReply},
  };
  for (const auto& c : cases) {
    // Built anew for each row, as an accepted reply changes the last sequence.
    WorkerExchangeState state{kId, kGeneration, 5, c.leaving};
    WorkerCommandRequest request{c.request_id, kGeneration, 1000, c.command};
    auto checked = validate_worker_reply(state, request, c.reply_id, c.reply_generation, c.sequence, c.now_ms);
    if (c.expected) {
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error(), *c.expected) << c.name;
      EXPECT_EQ(state.last_sequence, 5u) << c.name << ": a refused reply moves nothing";
    } else {
      EXPECT_TRUE(checked) << c.name;
      EXPECT_EQ(state.last_sequence, c.sequence) << c.name;
    }
  }
}

// Replies and stop-flag changes at chosen times of a manual clock; each empty slice moves the clock by its length.
class ScriptedReplies final : public WorkerReplySource {
 public:
  // The time counts from the making of the source, not from the previous step. A step with a stop
  // flag sets that flag and delivers no item.
  struct Step {
    Clock::Duration at;
    std::optional<WorkerReplyItem> item;
    std::atomic<bool>* set_stop = nullptr;
  };
  // Steps must be given in order of time, because only the front one is looked at.
  ScriptedReplies(ManualClock& clock, std::deque<Step> steps, bool closes = false)
      : clock_(clock), origin_(clock.now()), steps_(std::move(steps)), closes_(closes) {}

  ReplyWait receive_for(Clock::Duration slice) override {
    ++slices;
    longest_slice = std::max(longest_slice, slice);
    const auto now = clock_.now();
    // A step that falls exactly on the end of the slice still belongs to it.
    while (!steps_.empty() && origin_ + steps_.front().at <= now + slice) {
      Step step = std::move(steps_.front());
      steps_.pop_front();
      // Moves the clock only as far as the step: at 1.95 s with a slice of 100 ms, a step at 2 s
      // advances it by 50 ms. A step already overdue is delivered without moving it.
      if (origin_ + step.at > now) clock_.advance(origin_ + step.at - now);
      if (step.set_stop != nullptr) {
        // The wait ends early and empty, so the exchange meets the flag at the moment it was set.
        step.set_stop->store(true);
        return {ReplyWait::Outcome::Empty, std::nullopt};
      }
      return {ReplyWait::Outcome::Item, std::move(step.item)};
    }
    // The channel closes only after the last step has been taken, and no time passes.
    if (steps_.empty() && closes_) return {ReplyWait::Outcome::Closed, std::nullopt};
    // Without this advance an exchange that gets no reply would never reach its deadline.
    clock_.advance(slice);
    return {ReplyWait::Outcome::Empty, std::nullopt};
  }

  int slices = 0;
  Clock::Duration longest_slice{};

 private:
  ManualClock& clock_;
  Clock::TimePoint origin_;
  std::deque<Step> steps_;
  bool closes_;
};

// The clock is declared before the worker because the worker is built with it. The silent script
// reads commands and never answers, so a reply can only come from the scripted source.
class Exchange : public ::testing::Test {
 protected:
  ManualClock clock;
  FakeWorker fake{clock, "silent"};
  WorkerExchangeState state{kId, kGeneration, 0, false};

  std::expected<WorkerReply, AutomationErrorCode> run(WorkerCommand command, ScriptedReplies& replies,
                                                      const std::atomic<bool>* stop = nullptr) {
    // Both the origin of the command's deadline and the start for elapsed(), so each exchange is
    // timed by itself.
    started = clock.now();
    return exchange_worker_command(*fake.worker, replies, state, kId, kGeneration, command, started, stop);
  }
  Clock::Duration elapsed() const { return clock.now() - started; }
  Clock::TimePoint started{};
};

TEST_F(Exchange, RepliesAreTimedOnTheSessionClock) {
  ASSERT_TRUE(fake.worker);
  struct Case {
    const char* name;
    WorkerCommand command;
    std::deque<ScriptedReplies::Step> steps;
    std::optional<AutomationErrorCode> expected;
    Clock::Duration ends_at;
  };
  // The rows share one state and must stay in this order. Sequences 1 and 2 are accepted, the late
  // 3 is refused and not counted, so a second 2 is stale while 3 is then still new.
  std::vector<Case> cases;
  cases.push_back({"in time", WorkerCommand::load, {{2s, observation(1)}}, std::nullopt, 2s});
  cases.push_back({"at the deadline", WorkerCommand::admission, {{45s, observation(2)}}, std::nullopt, 45s});
  // The load's wait runs to 11 s, so a reply at 10.2 s is still received but refused as late. The
  // exchange ends on that reply and does not use up the wait.
  cases.push_back({"200 ms late", WorkerCommand::load, {{10'200ms, observation(3)}}, TimedOut, 10'200ms});
  cases.push_back({"never", WorkerCommand::prepare, {}, TimedOut, 31s});
  cases.push_back({"never, leave", WorkerCommand::leave, {}, TimedOut, 21s});
  cases.push_back({"repeated sequence", WorkerCommand::monitor, {{1s, observation(2)}}, StaleReply, 1s});
  cases.push_back({"then higher", WorkerCommand::monitor, {{1s, observation(3)}}, std::nullopt, 1s});
  // Sequence 9 would be new, so only the identity can cause the refusal, and the 9 must not be
  // recorded.
  cases.push_back({"another session's", WorkerCommand::join, {{1s, observation(9, {kId + 1, kGeneration})}},
                   SessionMismatch, 1s});
  cases.push_back({"another generation's", WorkerCommand::join, {{1s, observation(9, {kId, kGeneration + 1})}},
                   SessionMismatch, 1s});
  // An error passed on by the reader ends the exchange at once and is returned unchanged.
  cases.push_back({"the reader's error", WorkerCommand::sign_in_check,
                   {{1s, WorkerReplyItem(std::unexpected(MessageTooLarge))}}, MessageTooLarge, 1s});
  for (auto& c : cases) {
    ScriptedReplies replies(clock, std::move(c.steps));
    auto result = run(c.command, replies);
    if (c.expected) {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), *c.expected) << c.name;
    } else {
      EXPECT_TRUE(result) << c.name;
    }
    EXPECT_EQ(elapsed(), c.ends_at) << c.name;
    // The stop flag is looked at between slices, so their length limits how late a stop is
    // noticed.
    EXPECT_LE(replies.longest_slice, 100ms) << c.name;
  }
  EXPECT_EQ(state.last_sequence, 3u);
  EXPECT_FALSE(state.leaving);
}

TEST_F(Exchange, AClosedChannelIsABrokenOne) {
  ScriptedReplies replies(clock, {}, true);
  EXPECT_EQ(run(WorkerCommand::load, replies).error(), ChannelBroken);
}

TEST_F(Exchange, AStopSeenWhileWaitingCancelsWithinTheGrace) {
  ASSERT_TRUE(fake.worker);
  std::atomic<bool> stop{false};
  // The stop comes at 3 s and the answer 0.9 s later, inside the grace of about one second.
  ScriptedReplies answered(clock, {{3s, std::nullopt, &stop}, {3'900ms, observation(1)}});
  auto result = run(WorkerCommand::join, answered, &stop);
  EXPECT_EQ(result.error(), Cancelled);
  EXPECT_EQ(elapsed(), 3'900ms);
  EXPECT_TRUE(state.leaving);
  EXPECT_EQ(state.last_sequence, 0u) << "the reply is not validated";
  EXPECT_TRUE(testing::process_alive(fake.worker->pid())) << "a worker that answered is left for the leave";
}

TEST_F(Exchange, AStopJustBeforeTheWaitsEndIsStillACancel) {
  ASSERT_TRUE(fake.worker);
  std::atomic<bool> stop{false};
  // The load's receive wait ends at 11 s; the stop comes 300 ms before.
  ScriptedReplies late(clock, {{10'700ms, std::nullopt, &stop}, {11'500ms, observation(1)}});
  // The grace counts from the stop and so runs to about 11.7 s, past the load's normal end. The
  // answer at 11.5 s still falls inside it.
  auto result = run(WorkerCommand::load, late, &stop);
  EXPECT_EQ(result.error(), Cancelled);
  EXPECT_EQ(elapsed(), 11'500ms);
}

TEST_F(Exchange, AStopWithoutAnAnswerKillsTheWorker) {
  ASSERT_TRUE(fake.worker);
  std::atomic<bool> stop{false};
  // Kept from before the exchange, which ends this process.
  const pid_t pid = fake.worker->pid();
  ScriptedReplies silent(clock, {{2s, std::nullopt, &stop}});
  auto result = run(WorkerCommand::admission, silent, &stop);
  EXPECT_EQ(result.error(), Cancelled);
  // The stop came at 2 s and the worker gets a full second to answer. The 200 ms above that leave
  // room for the slices.
  EXPECT_GE(elapsed(), 3s);
  EXPECT_LE(elapsed(), 3'200ms) << "within 1.2 s of the stop";
  // The process ends in real time, which the manual clock does not control.
  EXPECT_TRUE(testing::wait_until([&] { return !testing::process_alive(pid); }, 5s));
  EXPECT_TRUE(fake.worker->terminated());
}

TEST_F(Exchange, AStopAlreadySetSendsNothingAndOnlyLeaveFollows) {
  ASSERT_TRUE(fake.worker);
  std::atomic<bool> stop{true};
  ScriptedReplies none(clock, {});
  // The flag is seen before anything is written, so no time passes. The leaving mark it sets
  // outlasts this call.
  EXPECT_EQ(run(WorkerCommand::monitor, none, &stop).error(), Cancelled);
  EXPECT_TRUE(state.leaving);
  EXPECT_EQ(elapsed(), 0s);
  // These runs pass no stop flag, so it is the leaving mark in the state that cancels them.
  for (auto command : {WorkerCommand::load, WorkerCommand::prepare, WorkerCommand::monitor})
    EXPECT_EQ(run(command, none).error(), Cancelled) << static_cast<int>(command);

  ScriptedReplies left(clock, {{1s, leave_result(1)}});
  auto result = run(WorkerCommand::leave, left);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->kind(), WorkerReplyKind::LeaveResult);
  // The worker read exactly one command: the leave's.
  ASSERT_TRUE(fake.wait_for_log("command 6"));
  // The whole log is compared, so a cancelled command that had been sent would show up as a line
  // before this one.
  EXPECT_EQ(fake.log(), "command 6\n");

  // The state belongs to another session than the one asked for, which is refused for a leave too
  // and even with the stop set.
  WorkerExchangeState other{kId + 1, kGeneration, 0, false};
  EXPECT_EQ(exchange_worker_command(*fake.worker, none, other, kId, kGeneration, WorkerCommand::leave, clock.now(),
                                    &stop)
                .error(),
            SessionMismatch);
}

TEST_F(Exchange, LateAnswersOfAbandonedCommandsDoNotAnswerTheLeave) {
  ASSERT_TRUE(fake.worker);
  struct Case {
    const char* name;
    std::deque<ScriptedReplies::Step> late;
  };
  const Case cases[] = {
      {"observations", {{0ms, observation(3)}, {0ms, observation(4)}}},
      {"a FAILURE", {{0ms, failure(3)}}},
      {"a FAILURE after an observation", {{0ms, observation(3)}, {0ms, failure(4)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set back for each case, because the leave before it raised the sequence, to 5 after the
    // first case.
    state.last_sequence = 2;
    auto steps = c.late;
    // The leave's result must follow the late replies: with two of them, numbered 3 and 4, it is
    // 5.
    const std::uint64_t leave_sequence = 3 + steps.size();
    steps.push_back({2s, leave_result(leave_sequence)});
    ScriptedReplies queued(clock, std::move(steps));
    // Observations and failures that arrive before the result are taken as answers to earlier
    // commands and skipped, so the leave neither fails on them nor returns them.
    auto result = run(WorkerCommand::leave, queued);
    ASSERT_TRUE(result) << static_cast<int>(result.error());
    EXPECT_EQ(result->kind(), WorkerReplyKind::LeaveResult);
    EXPECT_EQ(result->sequence, leave_sequence);
    EXPECT_EQ(state.last_sequence, leave_sequence);
  }

  // With nothing but a late failure the leave keeps waiting to the end of its time, as the skipped
  // reply does not cut the wait short.
  ScriptedReplies only_late(clock, {{0ms, failure(9)}});
  EXPECT_EQ(run(WorkerCommand::leave, only_late).error(), TimedOut) << "the leave's result never came";
  EXPECT_EQ(elapsed(), 21s);
  EXPECT_EQ(state.last_sequence, 9u) << "the skipped reply still counts for the sequence";
}

TEST_F(Exchange, AnotherSessionsExchangeSendsNothing) {
  ASSERT_TRUE(fake.worker);
  ScriptedReplies none(clock, {});
  EXPECT_EQ(exchange_worker_command(*fake.worker, none, state, kId, kGeneration + 1, WorkerCommand::load,
                                    clock.now(), nullptr)
                .error(),
            SessionMismatch);
  // Not one receive was made, so the refusal comes before any waiting.
  EXPECT_EQ(none.slices, 0);
}

}  // namespace
}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
