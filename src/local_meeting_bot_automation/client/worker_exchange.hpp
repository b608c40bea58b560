#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>

#include "local_meeting_bot_automation/client/meeting_automation_worker.hpp"
#include "local_meeting_bot_automation/client/reply_channel.hpp"
#include "local_meeting_bot_automation/protocol/automation_error_code.hpp"
#include "local_meeting_bot_automation/protocol/session_id.hpp"
#include "local_meeting_bot_automation/protocol/worker_command.hpp"
#include "local_meeting_bot_automation/protocol/worker_frames.hpp"
#include "platform/clock.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// What the owner thread keeps of one worker's replies.
struct WorkerExchangeState {
  SessionIdU128 session_id = 0;
  std::uint64_t generation = 0;
  std::uint64_t last_sequence = 0;
  // Once set, only `leave` may still be exchanged.
  bool leaving = false;
};

// The one command an exchange has outstanding.
struct WorkerCommandRequest {
  SessionIdU128 session_id = 0;
  std::uint64_t generation = 0;
  // Milliseconds of the session clock.
  std::uint64_t reply_deadline_ms = 0;
  WorkerCommand command = WorkerCommand::load;
};

// Per command, in `WorkerCommand` order: the reply deadline on the session clock, and the receive wait, which
// is as many seconds plus `kReceiveGrace`.
inline constexpr std::array<std::uint64_t, kWorkerCommandCount> kReplyDeadlineMs{10'000, 15'000, 30'000, 15'000,
                                                                               45'000, 10'000, 20'000};
inline constexpr std::chrono::seconds kReceiveGrace{1};
// After the stop flag is seen, a reply may still arrive for this long before the worker is killed.
inline constexpr std::chrono::seconds kStopGrace{1};
// The longest single wait on the reply channel, so a stop flag is seen within it.
inline constexpr std::chrono::milliseconds kReceiveSlice{100};

// Whole milliseconds elapsed on `clock` since `origin`.
std::uint64_t session_clock_ms(const platform::Clock& clock, platform::Clock::TimePoint origin);

// Accepts a reply for the outstanding request and advances the last accepted sequence; the checks run in a fixed
// order, so the first fault decides the code.
std::expected<void, AutomationErrorCode> validate_worker_reply(WorkerExchangeState& state,
                                                               const WorkerCommandRequest& request,
                                                               SessionIdU128 reply_session_id,
                                                               std::uint64_t reply_generation,
                                                               std::uint64_t reply_sequence, std::uint64_t now_ms);

// Sends one command and waits for its accepted reply. `stop`, when given, is the owner's stop flag: seen set, the
// exchange marks the state leaving and gives the worker one more second to answer before it kills it; either
// way it answers `Cancelled`. While `leave` is exchanged, replies of other kinds (late answers of earlier
// commands) are checked and dropped, and the wait goes on for the leave's result.
std::expected<WorkerReply, AutomationErrorCode> exchange_worker_command(
    MeetingAutomationWorker& worker, WorkerReplySource& replies, WorkerExchangeState& state, SessionIdU128 session_id,
    std::uint64_t generation, WorkerCommand command, platform::Clock::TimePoint origin,
    const std::atomic<bool>* stop);

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
