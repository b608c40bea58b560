// The main side's frame reader on arbitrary input: replies back to back until the first refusal, read in chunks
// whose size the first byte picks, as a pipe may deliver them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "local_meeting_bot_automation/protocol/worker_frames.hpp"
#include "local_meeting_bot_automation/testing/byte_buffers.hpp"

using namespace vornai_vizez_desktop::local_meeting_bot_automation;

namespace {

bool take_reply(testing::BufferSource& source, std::size_t before) {
  auto reply = read_worker_reply(source);
  // The end of the worker's output is never a reply.
  if (!reply) return false;
  std::size_t expected_size = 0;
  if (auto* observation = std::get_if<ObservationReply>(&reply->payload)) {
    if (observation->edge_process_id == 0) std::abort();
    if (observation->observation.bits >= kPageBitsLimit) std::abort();
    if (static_cast<std::uint8_t>(observation->observation.variant) >= kPageVariantCount) std::abort();
    if (static_cast<std::uint8_t>(observation->observation.provider) > 2) std::abort();
    expected_size = kObservationFrameBytes;
  } else if (auto* failure = std::get_if<FailureReply>(&reply->payload)) {
    if (static_cast<std::uint8_t>(failure->code) > static_cast<std::uint8_t>(AutomationErrorCode::CleanupFailed))
      std::abort();
    expected_size = kFailureFrameBytes;
  } else {
    expected_size = kLeaveResultFrameBytes;
  }
  if (source.consumed() - before != expected_size) std::abort();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing::read_frames_in_chunks(data, size, take_reply);
  return 0;
}
