/*
 * Produces worker frames for tests along two routes. `write_worker_reply` hands a decoded reply to
 * the protocol writer that matches its payload, while `start_frame` lays out raw bytes with
 * `FrameBytes`, using `identity_field` for the identity part, so no protocol writer sees the
 * strings.
 */
#pragma once

#include <variant>

#include "local_meeting_bot_automation/protocol/worker_frames.hpp"
#include "local_meeting_bot_automation/testing/byte_buffers.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation::testing {

// A reply as the worker writes it, by its kind.
inline std::expected<void, AutomationErrorCode> write_worker_reply(ByteSink& sink, const WorkerReply& reply) {
  if (auto* observation = std::get_if<ObservationReply>(&reply.payload)) {
    return write_observation(sink, reply.identity, reply.sequence, observation->edge_process_id,
                             observation->observation);
  }
  if (auto* failure = std::get_if<FailureReply>(&reply.payload)) {
    return write_failure(sink, reply.identity, reply.sequence, failure->code);
  }
  // The last alternative is taken unasked: `std::get` throws if the payload holds another kind.
  return write_leave_result(sink, reply.identity, reply.sequence, std::get<LeaveResultReply>(reply.payload).outcome);
}

// Appends 24 bytes: the low half of the session id, its high half, then the generation. Low half
// first keeps all 16 id bytes little-endian.
inline FrameBytes& identity_field(FrameBytes& frame, const WorkerIdentity& identity) {
  return frame.u64(static_cast<std::uint64_t>(identity.session_id))
      .u64(static_cast<std::uint64_t>(identity.session_id >> 64))
      .u64(identity.generation);
}

// A START frame with whatever strings it is given, checked by nobody: what a reader may meet.
inline Bytes start_frame(std::uint8_t provider_byte, const WorkerIdentity& identity, std::string_view path,
                         std::string_view url) {
  FrameBytes frame;
  // These five bytes and the 24 of the identity put the path's length at offset 29.
  frame.text("VV").u8(2).u8(1).u8(provider_byte);
  identity_field(frame, identity).string_field(path).string_field(url);
  return frame.bytes();
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation::testing
