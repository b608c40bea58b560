/*
 * Runs one command against the worker and ends with either an accepted reply or an error code. An
 * exchange checks the session and the leaving flag, sends the command, then polls the reply source
 * in short slices so that the stop flag is looked at between waits. Replies that survive the stop
 * and leave handling go through validation, which compares them with both the request and the
 * state. That state outlives the exchange: its last sequence and leaving flag decide what later
 * calls may accept or send.
 */
#include "local_meeting_bot_automation/client/worker_exchange.hpp"

#include <algorithm>
#include <limits>

namespace vornai_vizez_desktop::local_meeting_bot_automation {

using platform::Clock;

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Compares against the room left above b, since a + b itself could wrap round to a small
  // deadline.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::uint64_t session_clock_ms(const Clock& clock, Clock::TimePoint origin) {
  auto elapsed = clock.now() - origin;
  // An origin later than now would turn into a huge unsigned value in the cast below, so it counts
  // as zero.
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

std::expected<void, AutomationErrorCode> validate_worker_reply(WorkerExchangeState& state,
                                                               const WorkerCommandRequest& request,
                                                               SessionIdU128 reply_session_id,
                                                               std::uint64_t reply_generation,
                                                               std::uint64_t reply_sequence, std::uint64_t now_ms) {
  if (reply_session_id != state.session_id) return std::unexpected(AutomationErrorCode::SessionMismatch);
  if (reply_generation != state.generation) return std::unexpected(AutomationErrorCode::SessionMismatch);
  if (state.leaving && request.command != WorkerCommand::leave) return std::unexpected(AutomationErrorCode::Cancelled);
  if (reply_session_id != request.session_id || reply_generation != request.generation)
    return std::unexpected(AutomationErrorCode::SessionMismatch);
  // A reply exactly at the deadline still passes.
  if (now_ms > request.reply_deadline_ms) return std::unexpected(AutomationErrorCode::TimedOut);
  // Sequences must strictly rise: after 5 is accepted, another 5 is stale and 6 passes. Since the
  // state starts at 0, a reply numbered 0 is refused.
  if (reply_sequence <= state.last_sequence) return std::unexpected(AutomationErrorCode::StaleReply);
  state.last_sequence = reply_sequence;
  return {};
}

std::expected<WorkerReply, AutomationErrorCode> exchange_worker_command(
    MeetingAutomationWorker& worker, WorkerReplySource& replies, WorkerExchangeState& state, SessionIdU128 session_id,
    std::uint64_t generation, WorkerCommand command, Clock::TimePoint origin, const std::atomic<bool>* stop) {
  const bool same_session = session_id == state.session_id && generation == state.generation;
  // A flag already set cancels before anything is sent, even for a leave, so a leave that follows
  // a stop needs a null or cleared flag.
  if (stop != nullptr && stop->load()) {
    if (!same_session) return std::unexpected(AutomationErrorCode::SessionMismatch);
    state.leaving = true;
    return std::unexpected(AutomationErrorCode::Cancelled);
  }
  if (!same_session) return std::unexpected(AutomationErrorCode::SessionMismatch);
  if (state.leaving && command != WorkerCommand::leave) return std::unexpected(AutomationErrorCode::Cancelled);

  Clock& clock = worker.clock();
  const std::uint64_t deadline_ms = kReplyDeadlineMs[static_cast<std::size_t>(command)];
  const WorkerCommandRequest request{session_id, generation,
                                     saturating_add(session_clock_ms(clock, origin), deadline_ms), command};
  if (auto sent = send_worker_command(worker.input(), WorkerIdentity{session_id, generation}, command); !sent)
    return std::unexpected(sent.error());

  // Runs past the reply deadline: with 10'000 ms the wait lasts 11 s, and a reply at 10.5 s is
  // read but refused by validation as TimedOut.
  const Clock::TimePoint receive_end = clock.now() + std::chrono::milliseconds(deadline_ms) + kReceiveGrace;
  bool stopping = false;
  Clock::TimePoint grace_end{};
  for (;;) {
    // Entered once, so a flag that stays set cannot keep pushing the grace end back.
    if (stop != nullptr && !stopping && stop->load()) {
      state.leaving = true;
      grace_end = clock.now() + kStopGrace;
      stopping = true;
    }
    const Clock::TimePoint now = clock.now();
    if (stopping && now >= grace_end) {
      terminate_worker_process(worker);
      return std::unexpected(AutomationErrorCode::Cancelled);
    }
    // Once stopping, only the grace counts: a stop seen just before the receive wait's end is still a cancel,
    // never a time-out.
    const Clock::TimePoint end = stopping ? grace_end : receive_end;
    if (now >= end) return std::unexpected(AutomationErrorCode::TimedOut);
    // With 30 ms left the wait is 30 ms, with 5 s left it is one slice.
    ReplyWait wait = replies.receive_for(std::min<Clock::Duration>(end - now, kReceiveSlice));
    if (wait.outcome == ReplyWait::Outcome::Empty) continue;
    if (wait.outcome == ReplyWait::Outcome::Closed) return std::unexpected(AutomationErrorCode::ChannelBroken);
    if (!wait.item->has_value()) return std::unexpected(wait.item->error());
    WorkerReply& reply = **wait.item;

    if (stopping) {
      // Not validated: the worker answered in time, so it is left running for the leave.
      bool ours = reply.identity.session_id == request.session_id && reply.identity.generation == request.generation;
      return std::unexpected(ours ? AutomationErrorCode::Cancelled : AutomationErrorCode::SessionMismatch);
    }
    // The answer to an earlier, abandoned exchange, an observation or a FAILURE alike, can still arrive while the
    // leave waits; taking it as the leave's answer would report a failed leave and leave the real result unread.
    if (command == WorkerCommand::leave && reply.kind() != WorkerReplyKind::LeaveResult) {
      // A dropped reply still uses up its sequence: with 4 accepted, a late 5 moves the mark to 5
      // and the leave's result must be 6 or more. Replies from another session leave the mark
      // alone.
      if (reply.identity == WorkerIdentity{state.session_id, state.generation} && reply.sequence > state.last_sequence)
        state.last_sequence = reply.sequence;
      continue;
    }
    auto valid = validate_worker_reply(state, request, reply.identity.session_id, reply.identity.generation,
                                       reply.sequence, session_clock_ms(clock, origin));
    if (!valid) return std::unexpected(valid.error());
    return std::move(reply);
  }
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
