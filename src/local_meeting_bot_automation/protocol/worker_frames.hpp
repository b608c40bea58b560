#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "context/service_settings.hpp"
#include "local_meeting_bot_automation/protocol/automation_error_code.hpp"
#include "local_meeting_bot_automation/protocol/byte_stream.hpp"
#include "local_meeting_bot_automation/protocol/meeting_url_rule.hpp"
#include "local_meeting_bot_automation/protocol/meeting_provider.hpp"
#include "local_meeting_bot_automation/protocol/page_observation.hpp"
#include "local_meeting_bot_automation/protocol/session_id.hpp"
#include "local_meeting_bot_automation/protocol/worker_command.hpp"
#include "platform/wiping_allocator.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// The frames between the main process and its meeting automation worker, over the worker's standard input and
// output: back to back, no length prefix, little-endian, each opening with "VV" and the version. Both sides use
// this one codec. A reader stops at the first bad frame and reports one code; there is no resynchronisation.

inline constexpr std::uint8_t kWorkerProtocolVersion = 2;

enum class WorkerFrameKind : std::uint8_t {
  start = 1,
  command = 2,
  observation = 129,
  failure = 130,
  leave_result = 131,
};

inline constexpr std::size_t kStartFrameFixedBytes = 37;
inline constexpr std::size_t kCommandFrameBytes = 29;
inline constexpr std::size_t kReplyHeaderBytes = 36;
inline constexpr std::size_t kObservationFrameBytes = 50;
inline constexpr std::size_t kFailureFrameBytes = 37;
inline constexpr std::size_t kLeaveResultFrameBytes = 37;

inline constexpr std::uint32_t kMaxProfilePathBytes = 4096;

inline constexpr std::string_view kLeaveFailedWarning = "leave_failed";
inline constexpr std::string_view kBrowserCleanupFailedWarning = "browser_cleanup_failed";

// What the leave sequence achieved; each warning flag stands for its warning code above.
struct LeaveOutcome {
  bool left = false;
  bool browser_closed = false;
  bool leave_failed = false;
  bool browser_cleanup_failed = false;

  friend bool operator==(const LeaveOutcome&, const LeaveOutcome&) = default;
};

// What the worker's reader returns.
struct StartRequest {
  MeetingProvider provider = MeetingProvider::GoogleMeet;
  WorkerIdentity identity;
  std::string profile_path;
  // The meeting link lives only in memory that is zeroed when it is released.
  platform::WipedString meeting_url;

  friend bool operator==(const StartRequest&, const StartRequest&) = default;
};

struct CommandRequest {
  WorkerIdentity identity;
  WorkerCommand command = WorkerCommand::load;

  friend bool operator==(const CommandRequest&, const CommandRequest&) = default;
};

// The input ended before the first byte of a frame: the normal end of a session.
struct EndOfInput {
  friend bool operator==(const EndOfInput&, const EndOfInput&) = default;
};

using WorkerRequest = std::variant<StartRequest, CommandRequest, EndOfInput>;

// What the main side's reader returns.
enum class WorkerReplyKind : std::uint8_t {
  Observation = static_cast<std::uint8_t>(WorkerFrameKind::observation),
  Failure = static_cast<std::uint8_t>(WorkerFrameKind::failure),
  LeaveResult = static_cast<std::uint8_t>(WorkerFrameKind::leave_result),
};

struct ObservationReply {
  // The bot browser's process id, never 0.
  std::uint32_t edge_process_id = 0;
  PageObservation observation;

  friend bool operator==(const ObservationReply&, const ObservationReply&) = default;
};

struct FailureReply {
  AutomationErrorCode code = AutomationErrorCode::ChannelBroken;

  friend bool operator==(const FailureReply&, const FailureReply&) = default;
};

struct LeaveResultReply {
  LeaveOutcome outcome;

  friend bool operator==(const LeaveResultReply&, const LeaveResultReply&) = default;
};

struct WorkerReply {
  WorkerIdentity identity;
  // 1 for a worker's first reply, rising by one for each further one.
  std::uint64_t sequence = 0;
  std::variant<ObservationReply, FailureReply, LeaveResultReply> payload;

  WorkerReplyKind kind() const;

  friend bool operator==(const WorkerReply&, const WorkerReply&) = default;
};

// Main side: the worker's standard input takes one START, then one COMMAND per exchange.

// Checks the link against the worker's own rule for `provider` (`InvalidMeetingUrl`), then the profile path: UTF-8,
// 1 to 4,096 bytes (`ChannelBroken`), before anything is written; then writes the frame in one piece.
std::expected<void, AutomationErrorCode> send_worker_start(ByteSink& worker_input, std::string_view profile_path,
                                                           const context::ServiceSettings& settings,
                                                           const WorkerIdentity& identity, MeetingProvider provider,
                                                           std::string_view meeting_url);

std::expected<void, AutomationErrorCode> send_worker_command(ByteSink& worker_input, const WorkerIdentity& identity,
                                                             WorkerCommand command);

// Blocks until a whole reply frame. The end of the worker's output, anywhere, is `ChannelBroken`.
std::expected<WorkerReply, AutomationErrorCode> read_worker_reply(ByteSource& worker_output);

// Worker side.

// Blocks until a whole request frame or the end of input.
std::expected<WorkerRequest, AutomationErrorCode> read_worker_request(ByteSource& input);

// A u32 length of 1 to `limit` followed by that much UTF-8. Nothing past a refused length is read, and no more than
// `limit` bytes are ever allocated.
std::expected<platform::WipedString, AutomationErrorCode> read_frame_string(ByteSource& input, std::uint32_t limit);

std::expected<void, AutomationErrorCode> write_worker_reply_header(ByteSink& output, WorkerReplyKind kind,
                                                                   const WorkerIdentity& identity,
                                                                   std::uint64_t sequence);

// Each reply goes out whole and is flushed, so the main side's reader never waits on a buffered frame.
std::expected<void, AutomationErrorCode> write_observation(ByteSink& output, const WorkerIdentity& identity,
                                                           std::uint64_t sequence, std::uint32_t edge_process_id,
                                                           const PageObservation& observation);
std::expected<void, AutomationErrorCode> write_failure(ByteSink& output, const WorkerIdentity& identity,
                                                       std::uint64_t sequence, AutomationErrorCode code);
std::expected<void, AutomationErrorCode> write_leave_result(ByteSink& output, const WorkerIdentity& identity,
                                                            std::uint64_t sequence, const LeaveOutcome& outcome);

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
