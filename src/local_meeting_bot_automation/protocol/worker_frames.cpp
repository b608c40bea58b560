/*
 * Writes and reads the binary frames that pass between the main side and the worker. Requests are
 * built by the send functions and taken apart by read_worker_request; replies are built by the
 * write functions and taken apart by read_worker_reply. A frame opens with "VV", the protocol
 * version and a kind, and its integers go least significant byte first. No total length is sent,
 * so fields must be read in the order they were written, and a failure part way can leave the
 * stream in the middle of a frame.
 */
#include "local_meeting_bot_automation/protocol/worker_frames.hpp"

#include <array>
#include <span>

#include "platform/error.hpp"
#include "platform/text.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

// Has to match MeetingProvider: the readers accept provider bytes from 1 to this count and then
// cast the byte - 1 to the enum.
constexpr std::uint8_t kProviderCount = 3;
constexpr std::uint8_t kAutomationErrorCodeCount = 26;
constexpr std::uint8_t kLeaveFlagLeft = 1;
constexpr std::uint8_t kLeaveFlagBrowserClosed = 2;
constexpr std::uint8_t kLeaveFlagLeaveFailed = 4;
constexpr std::uint8_t kLeaveFlagCleanupFailed = 8;
// The four flags fill bits 0 to 3 and add up to 15, so a byte of 16 or more has an unknown bit set
// and is refused.
constexpr std::uint8_t kLeaveFlagsLimit = 16;

// A frame under construction. The START frame carries the meeting link, so every frame is built in wiped memory.
class FrameBuilder {
 public:
  // The size is just a reservation that lets the appends fill one allocation; the frame's length
  // is what gets appended.
  explicit FrameBuilder(std::size_t size) { bytes_.reserve(size); }

  void u8(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  // Lowest byte first: 0x0102 with a width of 4 is written as 02 01 00 00.
  void little_endian(std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) u8(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  void u32(std::uint32_t value) { little_endian(value, 4); }
  void u64(std::uint64_t value) { little_endian(value, 8); }
  // The low half goes first, which makes the 16 bytes one little-endian number; read_identity
  // joins the halves in the same order.
  void u128(SessionIdU128 value) {
    u64(static_cast<std::uint64_t>(value));
    u64(static_cast<std::uint64_t>(value >> 64));
  }
  void text(std::string_view value) { bytes_.append(value.data(), value.size()); }
  void opening(WorkerFrameKind kind) {
    text("VV");
    u8(kWorkerProtocolVersion);
    u8(static_cast<std::uint8_t>(kind));
  }
  void reply_header(WorkerReplyKind kind, const WorkerIdentity& identity, std::uint64_t sequence) {
    // The cast needs each reply kind to have the same number as its frame kind, since
    // read_worker_reply switches on the frame kinds.
    opening(static_cast<WorkerFrameKind>(kind));
    u128(identity.session_id);
    u64(identity.generation);
    u64(sequence);
  }

  // The span points into the builder's memory: it holds while the builder lives and nothing more
  // is appended.
  std::span<const std::byte> bytes() const { return std::as_bytes(std::span(bytes_.data(), bytes_.size())); }

 private:
  platform::WipedString bytes_;
};

std::expected<void, AutomationErrorCode> send(ByteSink& sink, const FrameBuilder& frame) {
  if (!sink.write(frame.bytes())) return failed(AutomationErrorCode::ChannelBroken);
  return {};
}

// Complete replies end with a flush, so a buffering sink can't hold one back while the other side
// waits for it.
std::expected<void, AutomationErrorCode> send_flushed(ByteSink& sink, const FrameBuilder& frame) {
  TRY(send(sink, frame));
  if (!sink.flush()) return failed(AutomationErrorCode::ChannelBroken);
  return {};
}

enum class Fill { complete, ended_before_first_byte, broken };

// Reads exactly `buffer.size()` bytes; an end of input or a read failure part way is `broken`.
Fill fill(ByteSource& source, std::span<std::byte> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    // One read may bring fewer bytes than asked for, so the rest is requested again: with 4 wanted
    // and 3 received, the next call gets a one-byte span.
    auto n = source.read_some(buffer.subspan(filled));
    if (!n) return Fill::broken;
    // An end before the first byte is kept apart so that read_worker_request can tell input closed
    // between frames from a frame cut short.
    if (*n == 0) return filled == 0 ? Fill::ended_before_first_byte : Fill::broken;
    filled += *n;
  }
  return Fill::complete;
}

std::expected<void, AutomationErrorCode> read_exactly(ByteSource& source, std::span<std::byte> buffer) {
  // Here an end before the first byte is a failure as well, because the caller is already owed
  // these bytes.
  if (fill(source, buffer) != Fill::complete) return failed(AutomationErrorCode::ChannelBroken);
  return {};
}

template <std::size_t N>
std::expected<std::array<std::byte, N>, AutomationErrorCode> read_bytes(ByteSource& source) {
  std::array<std::byte, N> bytes{};
  TRY(read_exactly(source, bytes));
  return bytes;
}

std::uint64_t little_endian(std::span<const std::byte> bytes) {
  std::uint64_t value = 0;
  // Runs from the last byte to the first, so 02 01 00 00 becomes 0x0102. The test comes before the
  // decrement, which lets the unsigned index stop after 0. More than 8 bytes would push the
  // highest ones out.
  for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | std::to_integer<std::uint64_t>(bytes[i]);
  return value;
}

std::expected<std::uint8_t, AutomationErrorCode> read_u8(ByteSource& source) {
  auto bytes = TRY(read_bytes<1>(source));
  return std::to_integer<std::uint8_t>(bytes[0]);
}

std::expected<std::uint32_t, AutomationErrorCode> read_u32(ByteSource& source) {
  auto bytes = TRY(read_bytes<4>(source));
  return static_cast<std::uint32_t>(little_endian(bytes));
}

std::expected<std::uint64_t, AutomationErrorCode> read_u64(ByteSource& source) {
  auto bytes = TRY(read_bytes<8>(source));
  return little_endian(bytes);
}

std::expected<WorkerIdentity, AutomationErrorCode> read_identity(ByteSource& source) {
  auto id = TRY(read_bytes<16>(source));
  auto generation = TRY(read_u64(source));
  auto low = little_endian(std::span(id).first(8));
  auto high = little_endian(std::span(id).last(8));
  // The cast must come before the shift, as shifting a 64-bit value by 64 is undefined.
  return WorkerIdentity{(static_cast<SessionIdU128>(high) << 64) | low, generation};
}

// Needs at least three bytes; the kind in the fourth is left to the caller's switch.
bool opens_frame(std::span<const std::byte> header) {
  return header[0] == std::byte{'V'} && header[1] == std::byte{'V'} && header[2] == std::byte{kWorkerProtocolVersion};
}

std::expected<ObservationReply, AutomationErrorCode> read_observation_payload(ByteSource& source) {
  auto provider = TRY(read_u8(source));
  if (provider < 1 || provider > kProviderCount) return failed(AutomationErrorCode::UnsupportedPage);
  auto variant = TRY(read_u8(source));
  // On the pipe 0 stands for none and 1 to 7 for the other variants, so 8 is the first value
  // refused. A 3 becomes 2, web_client.
  if (variant >= kPageVariantCount) return failed(AutomationErrorCode::UnsupportedPage);
  auto bits = TRY(read_u64(source));
  // Any bit from 36 up makes the number at least the limit, so one comparison finds them all.
  if (bits >= kPageBitsLimit) return failed(AutomationErrorCode::UnsupportedPage);
  auto edge_process_id = TRY(read_u32(source));
  if (edge_process_id == 0) return failed(AutomationErrorCode::ChannelBroken);
  return ObservationReply{
      edge_process_id,
      PageObservation{
          bits,
          variant == 0 ? PageVariant::none : static_cast<PageVariant>(variant - 1),
          static_cast<MeetingProvider>(provider - 1),
      },
  };
}

std::expected<FailureReply, AutomationErrorCode> read_failure_payload(ByteSource& source) {
  auto code = TRY(read_u8(source));
  if (code < 1 || code > kAutomationErrorCodeCount) return failed(AutomationErrorCode::ChannelBroken);
  return FailureReply{static_cast<AutomationErrorCode>(code - 1)};
}

std::expected<LeaveResultReply, AutomationErrorCode> read_leave_result_payload(ByteSource& source) {
  auto flags = TRY(read_u8(source));
  if (flags >= kLeaveFlagsLimit) return failed(AutomationErrorCode::ChannelBroken);
  return LeaveResultReply{LeaveOutcome{
      (flags & kLeaveFlagLeft) != 0,
      (flags & kLeaveFlagBrowserClosed) != 0,
      (flags & kLeaveFlagLeaveFailed) != 0,
      (flags & kLeaveFlagCleanupFailed) != 0,
  }};
}

}  // namespace

WorkerReplyKind WorkerReply::kind() const {
  switch (payload.index()) {
    // The numbers are positions in the payload variant, so changing the order of its alternatives
    // would change the kind reported here.
    case 0: return WorkerReplyKind::Observation;
    case 1: return WorkerReplyKind::Failure;
    default: return WorkerReplyKind::LeaveResult;
  }
}

// Both texts are checked before anything is written, so a refused start leaves the pipe untouched.
std::expected<void, AutomationErrorCode> send_worker_start(ByteSink& worker_input, std::string_view profile_path,
                                                           const context::ServiceSettings& settings,
                                                           const WorkerIdentity& identity, MeetingProvider provider,
                                                           std::string_view meeting_url) {
  // The rule bounds the link far below what its u32 length field could carry.
  if (!validate_meeting_url(settings, provider, meeting_url)) return failed(AutomationErrorCode::InvalidMeetingUrl);
  // An empty path would only come back refused by the worker's reader.
  if (profile_path.empty() || profile_path.size() > kMaxProfilePathBytes || !platform::is_valid_utf8(profile_path)) {
    return failed(AutomationErrorCode::ChannelBroken);
  }
  FrameBuilder frame(kStartFrameFixedBytes + profile_path.size() + meeting_url.size());
  frame.opening(WorkerFrameKind::start);
  frame.u8(static_cast<std::uint8_t>(static_cast<std::uint8_t>(provider) + 1));
  frame.u128(identity.session_id);
  frame.u64(identity.generation);
  // Each text follows its length in bytes, path first, the order in which read_worker_request
  // takes them.
  frame.u32(static_cast<std::uint32_t>(profile_path.size()));
  frame.text(profile_path);
  frame.u32(static_cast<std::uint32_t>(meeting_url.size()));
  frame.text(meeting_url);
  return send(worker_input, frame);
}

std::expected<void, AutomationErrorCode> send_worker_command(ByteSink& worker_input, const WorkerIdentity& identity,
                                                             WorkerCommand command) {
  FrameBuilder frame(kCommandFrameBytes);
  frame.opening(WorkerFrameKind::command);
  frame.u8(static_cast<std::uint8_t>(static_cast<std::uint8_t>(command) + 1));
  frame.u128(identity.session_id);
  frame.u64(identity.generation);
  return send(worker_input, frame);
}

// The identity and sequence are handed back as they were read; comparing them with the expected
// ones is up to the caller.
std::expected<WorkerReply, AutomationErrorCode> read_worker_reply(ByteSource& worker_output) {
  auto header = TRY(read_bytes<4>(worker_output));
  if (!opens_frame(header)) return failed(AutomationErrorCode::ChannelBroken);
  WorkerReply reply;
  reply.identity = TRY(read_identity(worker_output));
  reply.sequence = TRY(read_u64(worker_output));
  switch (static_cast<WorkerFrameKind>(header[3])) {
    case WorkerFrameKind::observation: reply.payload = TRY(read_observation_payload(worker_output)); break;
    case WorkerFrameKind::failure: reply.payload = TRY(read_failure_payload(worker_output)); break;
    case WorkerFrameKind::leave_result: reply.payload = TRY(read_leave_result_payload(worker_output)); break;
    default: return failed(AutomationErrorCode::ChannelBroken);
  }
  return reply;
}

std::expected<WorkerRequest, AutomationErrorCode> read_worker_request(ByteSource& input) {
  // Both request kinds have one more byte after the four opening ones, the provider for a start
  // and the phase for a command, so five bytes can be read before the kind is known.
  std::array<std::byte, 5> header{};
  switch (fill(input, header)) {
    case Fill::complete: break;
    case Fill::ended_before_first_byte: return EndOfInput{};
    case Fill::broken: return failed(AutomationErrorCode::ChannelBroken);
  }
  if (!opens_frame(header)) return failed(AutomationErrorCode::ChannelBroken);
  auto identity = TRY(read_identity(input));
  auto code = std::to_integer<std::uint8_t>(header[4]);
  switch (static_cast<WorkerFrameKind>(header[3])) {
    case WorkerFrameKind::start: {
      // This comes before the strings are read, so a start refused here leaves its path and link
      // in the input.
      if (code < 1 || code > kProviderCount) return failed(AutomationErrorCode::UnsupportedPage);
      auto path = TRY(read_frame_string(input, kMaxProfilePathBytes));
      auto url = TRY(read_frame_string(input, static_cast<std::uint32_t>(kMaxMeetingUrlBytes)));
      // The link is moved and stays in a wiped string, while the path is copied into an ordinary
      // one.
      return StartRequest{static_cast<MeetingProvider>(code - 1), identity, std::string(path), std::move(url)};
    }
    case WorkerFrameKind::command:
      if (code < 1 || code > kWorkerCommandCount) return failed(AutomationErrorCode::ChannelBroken);
      return CommandRequest{identity, static_cast<WorkerCommand>(code - 1)};
    default: return failed(AutomationErrorCode::ChannelBroken);
  }
}

std::expected<platform::WipedString, AutomationErrorCode> read_frame_string(ByteSource& input, std::uint32_t limit) {
  auto length = TRY(read_u32(input));
  // The length is checked before memory is taken for it, so a wrong field can't ask for more than
  // the limit. Zero gets the same error as too long.
  if (length < 1 || length > limit) return failed(AutomationErrorCode::MessageTooLarge);
  platform::WipedString text(length, '\0');
  TRY(read_exactly(input, std::as_writable_bytes(std::span(text.data(), text.size()))));
  if (!platform::is_valid_utf8(text)) return failed(AutomationErrorCode::ChannelBroken);
  return text;
}

// Sends the header alone and doesn't flush. The payload that belongs to the kind has to follow, or
// the reader waits inside the frame.
std::expected<void, AutomationErrorCode> write_worker_reply_header(ByteSink& output, WorkerReplyKind kind,
                                                                   const WorkerIdentity& identity,
                                                                   std::uint64_t sequence) {
  FrameBuilder frame(kReplyHeaderBytes);
  frame.reply_header(kind, identity, sequence);
  return send(output, frame);
}

// The caller must pass a non-zero process id and bits below kPageBitsLimit: nothing is checked
// here, and read_observation_payload refuses the frame otherwise.
std::expected<void, AutomationErrorCode> write_observation(ByteSink& output, const WorkerIdentity& identity,
                                                           std::uint64_t sequence, std::uint32_t edge_process_id,
                                                           const PageObservation& observation) {
  FrameBuilder frame(kObservationFrameBytes);
  frame.reply_header(WorkerReplyKind::Observation, identity, sequence);
  frame.u8(static_cast<std::uint8_t>(static_cast<std::uint8_t>(observation.provider) + 1));
  frame.u8(page_variant_wire_code(observation.variant));
  frame.u64(observation.bits);
  frame.u32(edge_process_id);
  return send_flushed(output, frame);
}

std::expected<void, AutomationErrorCode> write_failure(ByteSink& output, const WorkerIdentity& identity,
                                                       std::uint64_t sequence, AutomationErrorCode code) {
  FrameBuilder frame(kFailureFrameBytes);
  frame.reply_header(WorkerReplyKind::Failure, identity, sequence);
  frame.u8(static_cast<std::uint8_t>(static_cast<std::uint8_t>(code) + 1));
  return send_flushed(output, frame);
}

std::expected<void, AutomationErrorCode> write_leave_result(ByteSink& output, const WorkerIdentity& identity,
                                                            std::uint64_t sequence, const LeaveOutcome& outcome) {
  FrameBuilder frame(kLeaveResultFrameBytes);
  frame.reply_header(WorkerReplyKind::LeaveResult, identity, sequence);
  // Flags combine freely: left together with browser_closed is sent as 1 + 2 = 3.
  frame.u8(static_cast<std::uint8_t>((outcome.left ? kLeaveFlagLeft : 0) |
                                     (outcome.browser_closed ? kLeaveFlagBrowserClosed : 0) |
                                     (outcome.leave_failed ? kLeaveFlagLeaveFailed : 0) |
                                     (outcome.browser_cleanup_failed ? kLeaveFlagCleanupFailed : 0)));
  return send_flushed(output, frame);
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
