// The worker's frame reader on arbitrary input: frames back to back until the first refusal or the end, read in
// chunks whose size the first byte picks, as a pipe may deliver them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "local_meeting_bot_automation/protocol/worker_frames.hpp"
#include "local_meeting_bot_automation/testing/byte_buffers.hpp"
#include "platform/text.hpp"

using namespace vornai_vizez_desktop;
using namespace vornai_vizez_desktop::local_meeting_bot_automation;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing::read_frames_in_chunks(data, size, [size](testing::BufferSource& source, std::size_t before) {
    auto request = read_worker_request(source);
    if (!request) return false;
    if (std::holds_alternative<EndOfInput>(*request)) {
      if (source.consumed() != before || before != size - 1) std::abort();
      return false;
    }
    if (auto* start = std::get_if<StartRequest>(&*request)) {
      if (start->profile_path.empty() || start->profile_path.size() > kMaxProfilePathBytes) std::abort();
      if (start->meeting_url.empty() || start->meeting_url.size() > kMaxMeetingUrlBytes) std::abort();
      if (!platform::is_valid_utf8(start->profile_path) || !platform::is_valid_utf8(start->meeting_url)) std::abort();
      if (source.consumed() - before != kStartFrameFixedBytes + start->profile_path.size() + start->meeting_url.size())
        std::abort();
    } else {
      auto& command = std::get<CommandRequest>(*request);
      if (static_cast<std::uint8_t>(command.command) >= kWorkerCommandCount) std::abort();
      if (source.consumed() - before != kCommandFrameBytes) std::abort();
    }
    return true;
  });
  return 0;
}
