// Every frame a reader accepts is written back by the program's writers to exactly the bytes it was read from:
// the encoding is canonical, so whatever the writers produce reads back equal. The first byte picks the side.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "local_meeting_bot_automation/protocol/worker_frames.hpp"
#include "local_meeting_bot_automation/testing/byte_buffers.hpp"
#include "local_meeting_bot_automation/testing/frame_writing.hpp"

using namespace vornai_vizez_desktop::local_meeting_bot_automation;

namespace {

void require_same(std::span<const std::byte> read, const testing::Bytes& written) {
  // The form with both end iterators also compares lengths, so a writer that adds or drops bytes
  // at the end is caught.
  if (!std::equal(read.begin(), read.end(), written.begin(), written.end())) std::abort();
}

void replies(std::span<const std::byte> input) {
  testing::BufferSource source(input);
  for (;;) {
    // Consumption before and after the read marks off exactly this frame's bytes, since frames
    // carry no total length.
    const std::size_t before = source.consumed();
    auto reply = read_worker_reply(source);
    if (!reply) return;
    testing::BufferSink sink;
    if (!testing::write_worker_reply(sink, *reply)) std::abort();
    require_same(input.subspan(before, source.consumed() - before), sink.bytes);
    testing::BufferSource again(sink.bytes);
    auto reread = read_worker_reply(again);
    if (!reread || !(*reread == *reply)) std::abort();
  }
}

void requests(std::span<const std::byte> input) {
  testing::BufferSource source(input);
  for (;;) {
    const std::size_t before = source.consumed();
    auto request = read_worker_request(source);
    // The end of input is a successful result for requests, so without this check the loop would
    // go on to treat it as a START.
    if (!request || std::holds_alternative<EndOfInput>(*request)) return;
    testing::Bytes written;
    if (auto* command = std::get_if<CommandRequest>(&*request)) {
      testing::BufferSink sink;
      if (!send_worker_command(sink, command->identity, command->command)) std::abort();
      written = sink.bytes;
    } else {
      auto& start = std::get<StartRequest>(*request);
      // The provider byte on the wire is one more than the enum value, so Zoom, 1 in the enum, is
      // written as 2. `send_worker_start` would not do here: it refuses links that break the
      // provider's rule, while the reader accepts any UTF-8 link within the length limits.
      written = testing::start_frame(static_cast<std::uint8_t>(static_cast<std::uint8_t>(start.provider) + 1),
                                     start.identity, start.profile_path, start.meeting_url);
    }
    require_same(input.subspan(before, source.consumed() - before), written);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto input = std::as_bytes(std::span(data + 1, size - 1));
  // The lowest bit picks the reader, and the rest of the input is a stream of frames.
  if (data[0] & 1) {
    replies(input);
  } else {
    requests(input);
  }
  return 0;
}
