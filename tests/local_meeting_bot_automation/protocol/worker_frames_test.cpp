/*
 * These tests pin down the binary frames exchanged between the main side and its worker. A frame
 * opens with "VV", version 2 and a kind; requests add a code byte and the worker's identity,
 * replies the identity and a sequence number, and numbers go least significant byte first. The
 * tests first compare written frames with literal bytes, then feed the readers bad frames and the
 * limits of each range, and finally read back long streams of written frames. `BufferSink` and
 * `BufferSource` stand in for the pipe and count writes, flushes and consumed bytes.
 */
#include "local_meeting_bot_automation/protocol/worker_frames.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "local_meeting_bot_automation/testing/byte_buffers.hpp"
#include "local_meeting_bot_automation/testing/frame_writing.hpp"
#include "support/service_hosts.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

using testing::BufferSink;
using testing::BufferSource;
using testing::Bytes;
using testing::FrameBytes;
using testing::from_hex;
using testing::to_hex;

// 0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b, generation 0x0102030405060708.
const WorkerIdentity kIdentity{(SessionIdU128{0x0190a1b2c3d47e5fULL} << 64) | 0x8a9b0c1d2e3f4a5bULL,
                               0x0102030405060708ULL};
// The same identity as it appears on the wire: the 16 bytes of the id from 5b up to 01, then the 8
// bytes of the generation from 08 down to 01. It must be changed together with `kIdentity`,
// because tests compare what is read from these bytes with that constant.
constexpr std::string_view kIdentityHex = "5b 4a 3f 2e 1d 0c 9b 8a 5f 7e d4 c3 b2 a1 90 01  08 07 06 05 04 03 02 01";

// Builds the first 29 bytes of a request: 5 single bytes and 24 of identity. For kind 2 the code
// is the command and the frame ends here; for kind 1 it is the provider, and the path and link
// follow.
FrameBytes request_opening(std::uint8_t kind, std::uint8_t code) {
  FrameBytes frame;
  frame.text("VV").u8(2).u8(kind).u8(code).hex(kIdentityHex);
  return frame;
}

// Builds the first 36 bytes of a reply: 4 single bytes, 24 of identity and 8 of sequence number.
// There is no code byte before the identity, and the sequence is fixed at 7, which the reading
// test expects.
FrameBytes reply_opening(std::uint8_t kind) {
  FrameBytes frame;
  frame.text("VV").u8(2).u8(kind).hex(kIdentityHex).u64(7);
  return frame;
}

// Adds 1 + 1 + 8 + 4 bytes to the opening, so a whole observation takes 50 bytes. The values are
// not checked, which lets the refusal cases use it as well.
FrameBytes observation_frame(std::uint8_t provider, std::uint8_t variant, std::uint64_t bits, std::uint32_t pid) {
  return reply_opening(129).u8(provider).u8(variant).u64(bits).u32(pid);
}

TEST(WorkerFrames, WriteEachFrameByteForByte) {
  struct Case {
    std::string name;
    std::function<std::expected<void, AutomationErrorCode>(ByteSink&)> write;
    std::size_t size;
    std::string hex;
    // Complete replies are flushed once by their writer. Commands and the bare reply header are
    // not flushed.
    int flushes;
  };
  // In the first observation, bits 0x0000000800c00001 become 01 00 c0 00 08 00 00 00 and the
  // process id 4242, which is 0x1092, becomes 92 10 00 00. Leave flags are packed with the first
  // field in the lowest bit: true, false, true, false is 1 + 4 = 05, and all four give 0f.
  const std::vector<Case> cases = {
      {"command join", [](ByteSink& s) { return send_worker_command(s, kIdentity, WorkerCommand::join); }, 29,
       "56 56 02 02 04  5b 4a 3f 2e 1d 0c 9b 8a 5f 7e d4 c3 b2 a1 90 01  08 07 06 05 04 03 02 01", 0},
      {"command leave", [](ByteSink& s) { return send_worker_command(s, kIdentity, WorkerCommand::leave); }, 29,
       "56 56 02 02 07  5b 4a 3f 2e 1d 0c 9b 8a 5f 7e d4 c3 b2 a1 90 01  08 07 06 05 04 03 02 01", 0},
      {"reply header",
       [](ByteSink& s) { return write_worker_reply_header(s, WorkerReplyKind::Failure, kIdentity, 1); }, 36,
       "56 56 02 82  5b 4a 3f 2e 1d 0c 9b 8a 5f 7e d4 c3 b2 a1 90 01  08 07 06 05 04 03 02 01"
       "  01 00 00 00 00 00 00 00",
       0},
      {"observation",
       [](ByteSink& s) {
         return write_observation(s, kIdentity, 2, 4242,
                                  PageObservation{0x0000000800c00001ULL, PageVariant::web_client, MeetingProvider::Zoom});
       },
       50,
       "56 56 02 81  5b 4a 3f 2e 1d 0c 9b 8a 5f 7e d4 c3 b2 a1 90 01  08 07 06 05 04 03 02 01"
       "  02 00 00 00 00 00 00 00  02 03  01 00 c0 00 08 00 00 00  92 10 00 00",
       1},
      {"observation of no recognised page",
       [](ByteSink& s) {
         return write_observation(s, kIdentity, ~std::uint64_t{0}, 1,
                                  PageObservation{0, PageVariant::none, MeetingProvider::Teams});
       },
       50,
       "56 56 02 81  5b 4a 3f 2e 1d 0c 9b 8a 5f 7e d4 c3 b2 a1 90 01  08 07 06 05 04 03 02 01"
       "  ff ff ff ff ff ff ff ff  03 00  00 00 00 00 00 00 00 00  01 00 00 00",
       1},
      {"failure",
       [](ByteSink& s) { return write_failure(s, kIdentity, 3, AutomationErrorCode::CleanupFailed); }, 37,
       "56 56 02 82  5b 4a 3f 2e 1d 0c 9b 8a 5f 7e d4 c3 b2 a1 90 01  08 07 06 05 04 03 02 01"
       "  03 00 00 00 00 00 00 00  1a",
       1},
      {"leave result",
       [](ByteSink& s) { return write_leave_result(s, kIdentity, 4, LeaveOutcome{true, false, true, false}); }, 37,
       "56 56 02 83  5b 4a 3f 2e 1d 0c 9b 8a 5f 7e d4 c3 b2 a1 90 01  08 07 06 05 04 03 02 01"
       "  04 00 00 00 00 00 00 00  05",
       1},
      {"leave result, every flag",
       [](ByteSink& s) { return write_leave_result(s, kIdentity, 5, LeaveOutcome{true, true, true, true}); }, 37,
       "56 56 02 83  5b 4a 3f 2e 1d 0c 9b 8a 5f 7e d4 c3 b2 a1 90 01  08 07 06 05 04 03 02 01"
       "  05 00 00 00 00 00 00 00  0f",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BufferSink sink;
    ASSERT_TRUE(c.write(sink));
    EXPECT_EQ(sink.bytes.size(), c.size);
    // Passing the expected text through `from_hex` and `to_hex` removes the differences in
    // spacing, and a failure still prints readable hex.
    EXPECT_EQ(to_hex(sink.bytes), to_hex(from_hex(c.hex)));
    // One write per frame: a pipe never holds half a frame from us between two writes.
    EXPECT_EQ(sink.writes, 1);
    EXPECT_EQ(sink.flushes, c.flushes);
  }
}

// The links used with these settings are on the test hosts, because `send_worker_start` checks a
// link against the hosts it is given.
const context::ServiceSettings kSettings = test_support::test_service_settings();
const std::string kZoomUrl = "https://zoom.vornai.localhost/j/123";

// A link of exactly 2,048 bytes that the Zoom rule accepts.
std::string longest_zoom_url() {
  // The prefix has 32 bytes, so 2,016 sevens are added. They all belong to the meeting number, so
  // one more byte breaks only the length limit.
  std::string url = "https://zoom.vornai.localhost/j/";
  url.resize(kMaxMeetingUrlBytes, '7');
  return url;
}

TEST(WorkerFrames, StartCarriesTheIdLeastSignificantByteFirstInOneWrite) {
  BufferSink sink;
  ASSERT_TRUE(send_worker_start(sink, "/p", kSettings, kIdentity, MeetingProvider::Zoom, kZoomUrl));
  // Strings are sent as a four-byte length followed by their bytes, without a terminator. The path
  // "/p" has length 2, and the link has 35 bytes, which is 0x23.
  EXPECT_EQ(to_hex(sink.bytes),
            to_hex(FrameBytes()
                       .hex("56 56 02 01 02  5b 4a 3f 2e 1d 0c 9b 8a 5f 7e d4 c3 b2 a1 90 01  08 07 06 05 04 03 02 01")
                       .hex("02 00 00 00")
                       .text("/p")
                       .hex("23 00 00 00")
                       .text(kZoomUrl)
                       .bytes()));
  EXPECT_EQ(sink.writes, 1);

  BufferSink largest;
  ASSERT_TRUE(send_worker_start(largest, std::string(kMaxProfilePathBytes, 'p'), kSettings, kIdentity,
                                MeetingProvider::Zoom, longest_zoom_url()));
  // 29 bytes of opening, 4 + 4,096 for the path and 4 + 2,048 for the link make 6,181, the largest
  // START. It too must go out in one write.
  EXPECT_EQ(largest.bytes.size(), 6181u);
  EXPECT_EQ(largest.writes, 1);
}

// A bad link and a bad path give different codes, so a caller can tell an unusable link from a
// failure to build the frame. When both are wrong, the link's code wins.
TEST(WorkerFrames, StartRefusesABadLinkOrPathBeforeWritingAByte) {
  struct Case {
    std::string name;
    MeetingProvider provider;
    std::string path;
    std::string url;
    AutomationErrorCode code;
  };
  // The provider matters as much as the text: the same Zoom link fails for Google Meet and for
  // Teams. The paths fail by being empty, by exceeding 4,096 bytes, by holding a byte that UTF-8
  // never uses, or by ending two bytes into a three-byte character.
  const std::vector<Case> cases = {
      {"another provider's link", MeetingProvider::GoogleMeet, "/p", kZoomUrl, AutomationErrorCode::InvalidMeetingUrl},
      {"plain http", MeetingProvider::Zoom, "/p", "http://zoom.vornai.localhost/j/123",
       AutomationErrorCode::InvalidMeetingUrl},
      {"empty link", MeetingProvider::Zoom, "/p", "", AutomationErrorCode::InvalidMeetingUrl},
      {"2,049 bytes", MeetingProvider::Zoom, "/p", longest_zoom_url() + "7", AutomationErrorCode::InvalidMeetingUrl},
      {"the link is checked first", MeetingProvider::Teams, std::string(4097, 'p'), kZoomUrl,
       AutomationErrorCode::InvalidMeetingUrl},
      {"path of 4,097 bytes", MeetingProvider::Zoom, std::string(4097, 'p'), kZoomUrl,
       AutomationErrorCode::ChannelBroken},
      {"path not UTF-8", MeetingProvider::Zoom, "/home/\xff", kZoomUrl, AutomationErrorCode::ChannelBroken},
      {"path with a cut character", MeetingProvider::Zoom, "/home/\xe3\x81", kZoomUrl,
       AutomationErrorCode::ChannelBroken},
      {"empty path", MeetingProvider::Zoom, "", kZoomUrl, AutomationErrorCode::ChannelBroken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BufferSink sink;
    auto sent = send_worker_start(sink, c.path, kSettings, kIdentity, c.provider, c.url);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), c.code);
    // Refusal must come before the first write, otherwise the worker would be left waiting in the
    // middle of a frame.
    EXPECT_EQ(sink.writes, 0);
  }
}

TEST(WorkerFrames, ReadersRefuseMalformedFramesWithTheirCodeAndReadNoFurther) {
  // Decides which reader gets the bytes: the worker side reads requests, the host side reads
  // replies.
  enum class Side { worker, host };
  struct Case {
    std::string name;
    Side side;
    // Holds the input up to and including the part the reader must consume before it refuses, so
    // its size is also the expected consumption. A case that carries bytes beyond that point would
    // fail.
    FrameBytes frame;
    AutomationErrorCode code;
  };
  // A path of the full permitted length, so the link length cases get past the path and fail on
  // the link's own length field.
  const std::string path(4096, 'p');
  const std::string url(2048, 'u');
  // The frame lengths show when a check happens. Bad magic or a bad version is refused after 5
  // bytes of a request or 4 of a reply, before the identity is read, whereas an unknown kind,
  // command or provider in a request is refused after the full 29. String lengths are judged
  // before their content is read, so a length of 2^32 - 1 is refused at once, and UTF-8 is checked
  // after the whole string has arrived.
  const std::vector<Case> cases = {
      // Requests, read by the worker.
      {"bad magic", Side::worker, FrameBytes().text("VW").u8(2).u8(2).u8(1), AutomationErrorCode::ChannelBroken},
      {"version 1", Side::worker, FrameBytes().text("VV").u8(1).u8(2).u8(1), AutomationErrorCode::ChannelBroken},
      {"kind 3", Side::worker, request_opening(3, 1), AutomationErrorCode::ChannelBroken},
      {"kind 0", Side::worker, request_opening(0, 1), AutomationErrorCode::ChannelBroken},
      {"kind 129 towards the worker", Side::worker, request_opening(129, 1), AutomationErrorCode::ChannelBroken},
      {"command byte 0", Side::worker, request_opening(2, 0), AutomationErrorCode::ChannelBroken},
      {"command byte 8", Side::worker, request_opening(2, 8), AutomationErrorCode::ChannelBroken},
      {"provider byte 0", Side::worker, request_opening(1, 0), AutomationErrorCode::UnsupportedPage},
      {"provider byte 4", Side::worker, request_opening(1, 4), AutomationErrorCode::UnsupportedPage},
      {"path length 0", Side::worker, request_opening(1, 1).u32(0), AutomationErrorCode::MessageTooLarge},
      {"path length 4097", Side::worker, request_opening(1, 1).u32(4097), AutomationErrorCode::MessageTooLarge},
      {"path length 2^32 - 1", Side::worker, request_opening(1, 1).u32(0xffffffff),
       AutomationErrorCode::MessageTooLarge},
      {"url length 0", Side::worker, request_opening(1, 1).string_field(path).u32(0),
       AutomationErrorCode::MessageTooLarge},
      {"url length 2049", Side::worker, request_opening(1, 1).string_field(path).u32(2049),
       AutomationErrorCode::MessageTooLarge},
      {"path not UTF-8", Side::worker, request_opening(1, 1).string_field("/p\xc3"),
       AutomationErrorCode::ChannelBroken},
      {"url not UTF-8 (an encoded surrogate)", Side::worker,
       request_opening(1, 1).string_field("/p").string_field("https://a/\xed\xa0\x80"),
       AutomationErrorCode::ChannelBroken},
      // Replies, read by the main side.
      {"reply bad magic", Side::host, FrameBytes().text("vV").u8(2).u8(129), AutomationErrorCode::ChannelBroken},
      {"reply version 3", Side::host, FrameBytes().text("VV").u8(3).u8(129), AutomationErrorCode::ChannelBroken},
      {"reply kind 128", Side::host, reply_opening(128), AutomationErrorCode::ChannelBroken},
      {"reply kind 132", Side::host, reply_opening(132), AutomationErrorCode::ChannelBroken},
      {"reply kind 1", Side::host, reply_opening(1), AutomationErrorCode::ChannelBroken},
      {"observation provider 0", Side::host, reply_opening(129).u8(0), AutomationErrorCode::UnsupportedPage},
      {"observation provider 4", Side::host, reply_opening(129).u8(4), AutomationErrorCode::UnsupportedPage},
      {"observation variant 8", Side::host, reply_opening(129).u8(1).u8(8), AutomationErrorCode::UnsupportedPage},
      {"observation variant 255", Side::host, reply_opening(129).u8(1).u8(255),
       AutomationErrorCode::UnsupportedPage},
      {"observation bits 2^36", Side::host, reply_opening(129).u8(1).u8(1).u64(std::uint64_t{1} << 36),
       AutomationErrorCode::UnsupportedPage},
      {"observation bit 63", Side::host, reply_opening(129).u8(1).u8(1).u64(std::uint64_t{1} << 63),
       AutomationErrorCode::UnsupportedPage},
      {"observation Edge pid 0", Side::host, observation_frame(1, 1, 1, 0), AutomationErrorCode::ChannelBroken},
      {"failure code 0", Side::host, reply_opening(130).u8(0), AutomationErrorCode::ChannelBroken},
      {"failure code 27", Side::host, reply_opening(130).u8(27), AutomationErrorCode::ChannelBroken},
      {"leave flags 16", Side::host, reply_opening(131).u8(16), AutomationErrorCode::ChannelBroken},
      {"leave flags 255", Side::host, reply_opening(131).u8(255), AutomationErrorCode::ChannelBroken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Whatever follows the bad field stays unread: there is no resynchronisation.
    Bytes input = c.frame.bytes();
    // The extra bytes also ensure that the refusal is caused by the bad field and not by the input
    // running out.
    input.insert(input.end(), 64, std::byte{'V'});
    BufferSource source(input);
    if (c.side == Side::worker) {
      auto read = read_worker_request(source);
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), c.code);
    } else {
      auto read = read_worker_reply(source);
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error(), c.code);
    }
    // The exact count proves both halves of the rule: the bad field was read and nothing after it
    // was touched.
    EXPECT_EQ(source.consumed(), c.frame.size());
  }
}

// The counterpart of the refusals: the last accepted value beside a refused one, such as a path of
// 4,096 bytes against 4,097, or bits of 2^36 - 1 against 2^36.
TEST(WorkerFrames, ReadersAcceptTheEdgesOfEveryRange) {
  const std::string path(4096, 'p');
  const std::string url(2048, 'u');
  {
    SCOPED_TRACE("a START with the longest path and link");
    // The link is just repeated letters, yet the frame is accepted. The reader checks length and
    // UTF-8 but not the provider's link rule, so a caller cannot take a link that was read as a
    // valid meeting link.
    auto frame = request_opening(1, 3).string_field(path).string_field(url);
    EXPECT_EQ(frame.size(), 6181u);
    BufferSource source(frame.bytes());
    auto read = read_worker_request(source);
    ASSERT_TRUE(read);
    auto* start = std::get_if<StartRequest>(&*read);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->provider, MeetingProvider::Teams);
    EXPECT_EQ(start->identity, kIdentity);
    EXPECT_EQ(start->profile_path, path);
    EXPECT_EQ(start->meeting_url, platform::WipedString(url));
  }
  {
    SCOPED_TRACE("a START with one-byte strings");
    auto frame = request_opening(1, 1).string_field("/").string_field("\xe3\x81\x82");
    BufferSource source(frame.bytes());
    auto read = read_worker_request(source);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::get<StartRequest>(*read).profile_path, "/");
  }
  struct ReplyCase {
    std::string name;
    FrameBytes frame;
    std::variant<ObservationReply, FailureReply, LeaveResultReply> payload;
  };
  // Flags are unpacked from the lowest bit upwards: 5 is 1 + 4 and sets the first and third field,
  // 10 is 2 + 8 and sets the second and fourth. Variant 0 means no recognised page but still
  // carries a provider, and the process id may take any value except 0.
  const std::vector<ReplyCase> replies = {
      {"bits 2^36 - 1", observation_frame(1, 1, (std::uint64_t{1} << 36) - 1, 1),
       ObservationReply{1, {(std::uint64_t{1} << 36) - 1, PageVariant::consumer, MeetingProvider::GoogleMeet}}},
      {"variant 0 is none", observation_frame(2, 0, 0, 0xffffffff),
       ObservationReply{0xffffffff, {0, PageVariant::none, MeetingProvider::Zoom}}},
      {"variant 7", observation_frame(3, 7, 0, 9),
       ObservationReply{9, {0, PageVariant::microsoft_sign_in, MeetingProvider::Teams}}},
      {"failure code 1", reply_opening(130).u8(1), FailureReply{AutomationErrorCode::InvalidMeetingUrl}},
      {"failure code 26", reply_opening(130).u8(26), FailureReply{AutomationErrorCode::CleanupFailed}},
      {"leave flags 0", reply_opening(131).u8(0), LeaveResultReply{{false, false, false, false}}},
      {"leave flags 5", reply_opening(131).u8(5), LeaveResultReply{{true, false, true, false}}},
      {"leave flags 10", reply_opening(131).u8(10), LeaveResultReply{{false, true, false, true}}},
      {"leave flags 15", reply_opening(131).u8(15), LeaveResultReply{{true, true, true, true}}},
  };
  for (const auto& c : replies) {
    SCOPED_TRACE(c.name);
    BufferSource source(c.frame.bytes());
    auto read = read_worker_reply(source);
    // The streamed part is evaluated only when the assertion fails, so `error()` is never called
    // on a result that holds a value.
    ASSERT_TRUE(read) << static_cast<int>(read.error());
    EXPECT_EQ(read->identity, kIdentity);
    EXPECT_EQ(read->sequence, 7u);
    EXPECT_TRUE(read->payload == c.payload);
  }
}

// The lowest and the highest identity, with one between them whose bytes all differ, so that
// swapped or shifted bytes show up.
const std::vector<WorkerIdentity> kIdentities = {
    {0, 0},
    kIdentity,
    {~SessionIdU128{0}, ~std::uint64_t{0}},
};

// Combines the payloads below with three identities and two sequence numbers, so each payload
// appears six times. The order is fixed, because the reading test walks the same list again.
std::vector<WorkerReply> every_kind_of_reply() {
  std::vector<std::variant<ObservationReply, FailureReply, LeaveResultReply>> payloads;
  for (std::uint8_t p = 0; p < 3; ++p) {
    for (std::uint8_t v = 0; v < kPageVariantCount; ++v) {
      // The limit is exclusive, so one less is the largest value a reader accepts.
      for (std::uint64_t bits : {std::uint64_t{0}, kPageBitsLimit - 1}) {
        for (std::uint32_t pid : {1u, 0xffffffffu}) {
          payloads.push_back(ObservationReply{pid, {bits, static_cast<PageVariant>(v), static_cast<MeetingProvider>(p)}});
        }
      }
    }
  }
  // The loop includes `CleanupFailed` and relies on it being the last code. A code added after it
  // would not be covered until this bound moves.
  for (std::uint8_t code = 0; code <= static_cast<std::uint8_t>(AutomationErrorCode::CleanupFailed); ++code) {
    payloads.push_back(FailureReply{static_cast<AutomationErrorCode>(code)});
  }
  for (std::uint8_t flags = 0; flags < 16; ++flags) {
    // The bit order here must match the order of the fields in the leave outcome. Counting from 0
    // to 15 covers every combination of the four flags.
    payloads.push_back(LeaveResultReply{{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0, (flags & 8) != 0}});
  }
  std::vector<WorkerReply> replies;
  for (const auto& identity : kIdentities) {
    for (std::uint64_t sequence : {std::uint64_t{1}, ~std::uint64_t{0}}) {
      for (const auto& payload : payloads) replies.push_back(WorkerReply{identity, sequence, payload});
    }
  }
  return replies;
}

TEST(WorkerFrames, EveryReplyReadsBackAsWrittenInChunksOfAnySize) {
  const auto replies = every_kind_of_reply();
  // All frames go into one stream with nothing between them. A reader that took one byte too many
  // or too few would spoil the frames after it.
  BufferSink sink;
  for (const auto& reply : replies) ASSERT_TRUE(testing::write_worker_reply(sink, reply));
  // Single bytes force the reader to put each field together from several reads, 7 bytes cut
  // across field boundaries, and the largest size sets no limit.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, SIZE_MAX}) {
    SCOPED_TRACE(chunk);
    BufferSource source(sink.bytes, chunk);
    for (const auto& reply : replies) {
      auto read = read_worker_reply(source);
      ASSERT_TRUE(read) << static_cast<int>(read.error());
      ASSERT_TRUE(*read == reply);
      // The kind is tied to the position of the payload type in the variant: index 0 is 129, 1 is
      // 130 and 2 is 131. Reordering the variant's types would break this.
      EXPECT_EQ(read->kind(), static_cast<WorkerReplyKind>(129 + reply.payload.index()));
    }
    auto after = read_worker_reply(source);
    ASSERT_FALSE(after);
    // Replies have no clean end: running out of input, even between two frames, is reported as a
    // broken channel.
    EXPECT_EQ(after.error(), AutomationErrorCode::ChannelBroken);
  }
}

TEST(WorkerFrames, EveryRequestReadsBackAsSent) {
  struct Start {
    MeetingProvider provider;
    std::string path;
    std::string url;
  };
  // Each link must satisfy its own provider's rule under `kSettings`, because the sender refuses
  // it otherwise. The Teams path holds three-byte characters, so its length field must count bytes
  // and not characters.
  const std::vector<Start> starts = {
      {MeetingProvider::GoogleMeet, "/", "https://meet.vornai.localhost/abc-defg-hij"},
      {MeetingProvider::Zoom, std::string(kMaxProfilePathBytes, 'p'), longest_zoom_url()},
      {MeetingProvider::Teams, "/home/\xe3\x83\x9c\xe3\x83\x83\xe3\x83\x88/edge-profile",
       "https://teamslive.vornai.localhost/meet/9876?p=x"},
  };
  // The expected requests are collected in the order in which they are written to the sink, and
  // the reading loop depends on the two staying in step.
  std::vector<WorkerRequest> requests;
  BufferSink sink;
  for (const auto& identity : kIdentities) {
    for (const auto& start : starts) {
      ASSERT_TRUE(send_worker_start(sink, start.path, kSettings, identity, start.provider, start.url));
      requests.push_back(StartRequest{start.provider, identity, start.path, platform::WipedString(start.url)});
    }
    // Goes through the commands by number, so it relies on their values running from 0 without
    // gaps.
    for (std::uint8_t c = 0; c < kWorkerCommandCount; ++c) {
      ASSERT_TRUE(send_worker_command(sink, identity, static_cast<WorkerCommand>(c)));
      requests.push_back(CommandRequest{identity, static_cast<WorkerCommand>(c)});
    }
  }
  for (std::size_t chunk : {std::size_t{1}, SIZE_MAX}) {
    SCOPED_TRACE(chunk);
    BufferSource source(sink.bytes, chunk);
    for (const auto& request : requests) {
      auto read = read_worker_request(source);
      ASSERT_TRUE(read) << static_cast<int>(read.error());
      EXPECT_TRUE(*read == request);
    }
    // Input that ends between frames is a normal result for the request reader, unlike the reply
    // reader, which reports an error. A worker can thus tell a closed pipe from a damaged one.
    auto after = read_worker_request(source);
    ASSERT_TRUE(after);
    EXPECT_TRUE(std::holds_alternative<EndOfInput>(*after));
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
