/*
 * Puts worker frames through real kernel pipes to check what the readers and writers report when
 * the channel ends or breaks. Frames are first built whole in memory, then a prefix is written
 * into a pipe and its writing end closed, so that the reader meets a true end of file at a chosen
 * byte. That write finishes before any read starts, so a frame has to fit in the pipe's buffer or
 * the test would block. Two further tests feed the reader from a second thread and write into a
 * pipe that has lost its reader.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "local_meeting_bot_automation/protocol/worker_frames.hpp"
#include "local_meeting_bot_automation/testing/byte_buffers.hpp"
#include "platform/process_setup.hpp"
#include "platform/unique_fd.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

using platform::UniqueFd;
using testing::BufferSink;
using testing::Bytes;

// The cast to 128 bits comes before the shift, since shifting a 64-bit value by 64 is undefined.
const WorkerIdentity kPipeIdentity{(SessionIdU128{0x0190a1b2c3d47e5fULL} << 64) | 0x8a9b0c1d2e3f4a5bULL, 3};

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
};

Pipe open_pipe() {
  // Writes into a pipe whose reader is gone must come back as EPIPE, as they do in the program.
  platform::prepare_process();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::system_category(), "pipe2");
  // pipe2 puts the reading end at index 0 and the writing end at 1; each gets an owner at once.
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// The first `cut` bytes of `frame` written into a pipe whose writing end is then closed.
UniqueFd pipe_holding(std::span<const std::byte> frame, std::size_t cut) {
  auto pipe = open_pipe();
  FileDescriptorSink sink(pipe.write_end.get());
  // A cut of zero writes nothing, so the reader sees the end of file before any byte.
  if (cut > 0 && !sink.write(frame.first(cut))) throw std::runtime_error("write into the pipe failed");
  // Only the reading end leaves. The writing end closes as pipe goes out of scope; without that,
  // the reader of a cut frame would block for more bytes instead of seeing the end.
  return std::move(pipe.read_end);
}

// A refusal throws, so that no test goes on to cut a frame that was only partly built.
Bytes written_by(const std::function<std::expected<void, AutomationErrorCode>(ByteSink&)>& write) {
  BufferSink sink;
  if (!write(sink)) throw std::runtime_error("writer refused");
  return sink.bytes;
}

TEST(WorkerPipe, RequestsCutAtAnyByteAreBrokenAndOnlyACutBeforeTheFirstIsTheEnd) {
  const std::vector<std::pair<std::string, Bytes>> frames = {
      {"start", written_by([](ByteSink& s) {
         return send_worker_start(s, "/home/bot/edge-profile", context::ServiceSettings{}, kPipeIdentity,
                                  MeetingProvider::Zoom, "https://zoom.us/j/123456789");
       })},
      {"command", written_by([](ByteSink& s) { return send_worker_command(s, kPipeIdentity, WorkerCommand::monitor); })},
  };
  for (const auto& [name, frame] : frames) {
    // The bound is inclusive: a frame of 10 bytes gives 11 cuts, the last being the whole frame.
    for (std::size_t cut = 0; cut <= frame.size(); ++cut) {
      SCOPED_TRACE(name + " cut at " + std::to_string(cut));
      auto read_end = pipe_holding(frame, cut);
      FileDescriptorSource source(read_end.get());
      auto read = read_worker_request(source);
      if (cut == 0) {
        ASSERT_TRUE(read);
        EXPECT_TRUE(std::holds_alternative<EndOfInput>(*read));
      } else if (cut < frame.size()) {
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), AutomationErrorCode::ChannelBroken);
      } else {
        ASSERT_TRUE(read);
        EXPECT_FALSE(std::holds_alternative<EndOfInput>(*read));
      }
    }
  }
}

// Unlike a request, a reply has no clean end: a cut at 0 must give ChannelBroken too, so there is
// no EndOfInput case here.
TEST(WorkerPipe, RepliesCutAtAnyByteAreBroken) {
  const PageObservation observation{0x1, PageVariant::web_v2, MeetingProvider::Teams};
  const std::vector<std::pair<std::string, Bytes>> frames = {
      {"observation", written_by([&](ByteSink& s) { return write_observation(s, kPipeIdentity, 1, 77, observation); })},
      {"failure",
       written_by([](ByteSink& s) { return write_failure(s, kPipeIdentity, 2, AutomationErrorCode::MeetingEnded); })},
      {"leave result", written_by([](ByteSink& s) {
         return write_leave_result(s, kPipeIdentity, 3, LeaveOutcome{true, true, false, false});
       })},
  };
  for (const auto& [name, frame] : frames) {
    for (std::size_t cut = 0; cut <= frame.size(); ++cut) {
      SCOPED_TRACE(name + " cut at " + std::to_string(cut));
      auto read_end = pipe_holding(frame, cut);
      FileDescriptorSource source(read_end.get());
      auto read = read_worker_reply(source);
      if (cut < frame.size()) {
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), AutomationErrorCode::ChannelBroken);
      } else {
        EXPECT_TRUE(read);
      }
    }
  }
}

TEST(WorkerPipe, FramesWrittenByteByByteFromAnotherThreadArriveWhole) {
  auto pipe = open_pipe();
  Bytes stream;
  for (auto command : {WorkerCommand::load, WorkerCommand::prepare, WorkerCommand::leave}) {
    auto frame = written_by([&](ByteSink& s) { return send_worker_command(s, kPipeIdentity, command); });
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  std::thread writer([&] {
    FileDescriptorSink sink(pipe.write_end.get());
    // One byte per write with a yield in between makes it likely that the reader finds part of a
    // frame and has to read on.
    for (std::byte b : stream) {
      if (!sink.write(std::span(&b, 1))) return;
      std::this_thread::yield();
    }
    // Closing gives the reader its EndOfInput after the third frame; otherwise the loop below
    // would wait forever.
    pipe.write_end.reset();
  });
  FileDescriptorSource source(pipe.read_end.get());
  std::vector<WorkerCommand> commands;
  for (;;) {
    auto read = read_worker_request(source);
    ASSERT_TRUE(read);
    if (std::holds_alternative<EndOfInput>(*read)) break;
    commands.push_back(std::get<CommandRequest>(*read).command);
  }
  writer.join();
  EXPECT_EQ(commands, (std::vector{WorkerCommand::load, WorkerCommand::prepare, WorkerCommand::leave}));
}

TEST(WorkerPipe, WritingToAPipeNobodyReadsIsABrokenChannel) {
  auto pipe = open_pipe();
  pipe.read_end.reset();
  FileDescriptorSink sink(pipe.write_end.get());
  const PageObservation observation{0, PageVariant::consumer, MeetingProvider::GoogleMeet};
  // The writes are held back as callables so that each runs under its own trace. None depends on
  // the one before, since the pipe has no reader from the start.
  const std::vector<std::pair<std::string, std::function<std::expected<void, AutomationErrorCode>()>>> writes = {
      {"start", [&] {
         return send_worker_start(sink, "/p", context::ServiceSettings{}, kPipeIdentity, MeetingProvider::GoogleMeet,
                                  "https://meet.google.com/abc-defg-hij");
       }},
      {"command", [&] { return send_worker_command(sink, kPipeIdentity, WorkerCommand::load); }},
      {"reply header", [&] { return write_worker_reply_header(sink, WorkerReplyKind::Observation, kPipeIdentity, 1); }},
      {"observation", [&] { return write_observation(sink, kPipeIdentity, 1, 5, observation); }},
      {"failure", [&] { return write_failure(sink, kPipeIdentity, 1, AutomationErrorCode::TimedOut); }},
      {"leave result", [&] { return write_leave_result(sink, kPipeIdentity, 1, LeaveOutcome{}); }},
  };
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    auto written = write();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), AutomationErrorCode::ChannelBroken);
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
