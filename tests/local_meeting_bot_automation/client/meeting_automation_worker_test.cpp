/*
 * Runs the worker client against a real child process that follows a named script. A test spawns
 * the worker, hands the sending end of a reply channel to the worker's reader thread, writes
 * frames to the worker's input and takes the replies from the receiving end. Stopping or releasing
 * the worker must end both the process and the reader. Several tests therefore look in /proc for
 * processes, threads and descriptors left behind.
 */
#include "local_meeting_bot_automation/client/meeting_automation_worker.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "local_meeting_bot_automation/client/worker_exchange.hpp"
#include "local_meeting_bot_automation/client/worker_support.hpp"
#include "platform/thread.hpp"
#include "support/build_paths.hpp"
#include "support/file_tree.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::system_clock;
using testing::FakeWorker;
using testing::process_alive;
using testing::wait_until;

// Both halves of the id are filled, and the lower one has its highest and lowest bits set. A half
// that is dropped, swapped or sign-extended on the way gives a different id.
constexpr WorkerIdentity kIdentity{(SessionIdU128{0x0190a0b1c2d37000} << 64) | 0x8000'0000'0000'0001, 9};

// For /proc/self/fd the count includes the descriptor the iterator itself has open, so only two
// counts taken this way can be compared.
std::size_t entries_in(const char* folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

// A multiset, so that two threads of the same name count as two.
std::multiset<std::string> thread_names() {
  std::multiset<std::string> names;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::string name = test_support::read_file(task.path() / "comm");
    // The kernel ends the name with a newline, which would spoil the comparison.
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.insert(name);
  }
  return names;
}

// Children of this process that have ended but were never reaped.
int defunct_children() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string stat = test_support::read_file(entry.path() / "stat");
    // The program name stands in parentheses and may itself contain ')', so the last one is the
    // end of the name.
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 4 >= stat.size()) continue;
    // In "123 (sleep) Z 77" the ')' is at index 10, the state at 12 and the parent's pid starts at
    // 14. The length check above keeps both reads inside the text.
    char state = stat[close + 2];
    int parent = std::atoi(stat.c_str() + close + 4);
    if (state == 'Z' && parent == ::getpid()) ++count;
  }
  return count;
}

// Gives an empty string when the command cannot be started and ignores its exit status, so callers
// compare the whole output. A line longer than the buffer arrives in pieces that are joined again.
std::string run_and_read(const std::string& command) {
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  char buffer[4096];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  if (pipe != nullptr) ::pclose(pipe);
  return output;
}

TEST(MeetingAutomationWorker, ARealWorkerIsStartedDrivenAndStopped) {
  FakeWorker fake(system_clock(), "answer");
  ASSERT_TRUE(fake.worker);
  auto& worker = *fake.worker;
  EXPECT_EQ(worker.profile_path(), "/tmp/edge-profile");
  ASSERT_TRUE(send_worker_start(worker.input(), worker.profile_path(), context::ServiceSettings{},
                                kIdentity, MeetingProvider::GoogleMeet, "https://meet.google.com/abc-defg-hij"));
  // The receiver stays with the test, while the sender moves into the reader thread, which
  // forwards each frame it reads.
  auto [sender, receiver] = make_reply_channel();
  ASSERT_TRUE(worker.start_reader(std::move(sender)));
  EXPECT_FALSE(worker.take_output()) << "the reader has the output";

  // The last sequence starts at 0, so the worker's first reply, numbered 1, counts as new.
  WorkerExchangeState state{kIdentity.session_id, kIdentity.generation, 0, false};
  auto origin = system_clock().now();
  auto loaded = exchange_worker_command(worker, receiver, state, kIdentity.session_id, kIdentity.generation,
                                        WorkerCommand::load, origin, nullptr);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->kind(), WorkerReplyKind::Observation);
  auto left = exchange_worker_command(worker, receiver, state, kIdentity.session_id, kIdentity.generation,
                                      WorkerCommand::leave, origin, nullptr);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->kind(), WorkerReplyKind::LeaveResult);
  // Both replies were accepted, and the worker numbers them 1 and 2.
  EXPECT_EQ(state.last_sequence, 2u);
  EXPECT_EQ(fake.log(), "start\ncommand 0\ncommand 6\n");

  // Read before the stop, so that the process can still be looked up by number afterwards.
  const pid_t pid = worker.pid();
  EXPECT_TRUE(stop_meeting_automation_worker(worker, system_clock().now() + 2s));
  EXPECT_FALSE(process_alive(pid));
  // The 99 makes a failed query fail the test instead of passing as zero processes.
  EXPECT_EQ(worker.job().active_process_count().value_or(99), 0u);
}

TEST(MeetingAutomationWorker, AWorkerThatEndsBreaksTheChannelThroughTheReader) {
  FakeWorker fake(system_clock(), "exit");
  ASSERT_TRUE(fake.worker);
  ASSERT_TRUE(send_worker_start(fake.worker->input(), fake.worker->profile_path(),
                                context::ServiceSettings{}, kIdentity, MeetingProvider::Zoom,
                                "https://zoom.us/j/123456789"));
  auto [sender, receiver] = make_reply_channel();
  ASSERT_TRUE(fake.worker->start_reader(std::move(sender)));
  // Makes sure the worker has read START, after which this script ends.
  ASSERT_TRUE(fake.wait_for_log("start"));
  WorkerExchangeState state{kIdentity.session_id, kIdentity.generation, 0, false};
  // The command may or may not reach the worker before it ends; either way the exchange ends broken.
  auto result = exchange_worker_command(*fake.worker, receiver, state, kIdentity.session_id, kIdentity.generation,
                                        WorkerCommand::load, system_clock().now(), nullptr);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), AutomationErrorCode::ChannelBroken);
  // A failed write leaves the reader's forwarded end in the queue; after it the channel is closed.
  auto next = receiver.receive_for(1s);
  if (next.outcome == ReplyWait::Outcome::Item) {
    EXPECT_EQ(*next.item, WorkerReplyItem(std::unexpected(AutomationErrorCode::ChannelBroken)));
    next = receiver.receive_for(1s);
  }
  EXPECT_EQ(next.outcome, ReplyWait::Outcome::Closed) << "the reader ended after its error";
}

TEST(MeetingAutomationWorker, TheReaderNeverQueuesMoreThanEightAndFramesArriveWhole) {
  {
    FakeWorker fake(system_clock(), "flood:10000");
    ASSERT_TRUE(fake.worker);
    ASSERT_TRUE(send_worker_start(fake.worker->input(), fake.worker->profile_path(),
                                  context::ServiceSettings{}, kIdentity, MeetingProvider::Teams,
                                  "https://teams.microsoft.com/l/meetup-join/19%3ameeting_x%40thread.v2/0"));
    auto [sender, receiver] = make_reply_channel();
    ASSERT_TRUE(fake.worker->start_reader(std::move(sender)));
    // The worker writes far more frames than fit, so the queue fills and the reader has to wait
    // for room.
    ASSERT_TRUE(wait_until([&] { return receiver.queued() == kReplyChannelCapacity; }, 5s));
    // Gives the reader time to go past the limit if it did not wait.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(receiver.queued(), kReplyChannelCapacity);
    // Linux keeps 15 characters of a thread name, which is the length of the name looked for.
    EXPECT_EQ(thread_names().count("vornai-meeting-"), 1u) << "the reader, its name cut as Linux keeps it";
    auto first = receiver.receive_for(1s);
    ASSERT_EQ(first.outcome, ReplyWait::Outcome::Item);
    // The oldest reply comes out first, so filling the queue dropped nothing at its front.
    EXPECT_EQ((*first.item)->sequence, 1u);
    // Releasing the worker while its reader waits on the full queue still ends: the thread is freed and joined.
  }

  // Every byte of these ids is a line feed, so a reader that split or converted its input at line
  // ends would damage the frame.
  FakeWorker fake(system_clock(), "lf");
  ASSERT_TRUE(fake.worker);
  auto [sender, receiver] = make_reply_channel();
  ASSERT_TRUE(fake.worker->start_reader(std::move(sender)));
  // No START is sent first, as this script answers a command without one.
  ASSERT_TRUE(send_worker_command(fake.worker->input(), kIdentity, WorkerCommand::monitor));
  auto reply = receiver.receive_for(5s);
  ASSERT_EQ(reply.outcome, ReplyWait::Outcome::Item);
  ASSERT_TRUE(*reply.item);
  const WorkerReply& whole = **reply.item;
  EXPECT_EQ(whole.identity.generation, 0x0a0a0a0a0a0a0a0aULL);
  // The cast compares only the lower 64 bits of the session id.
  EXPECT_EQ(static_cast<std::uint64_t>(whole.identity.session_id), 0x0a0a0a0a0a0a0a0aULL);
  EXPECT_EQ(whole.sequence, 0x0a0a0a0a0a0a0a0aULL);
  EXPECT_EQ(std::get<ObservationReply>(whole.payload).edge_process_id, 0x0a0a0a0au);
}

TEST(MeetingAutomationWorker, SpawnFailuresLeaveNoProcess) {
  struct Case {
    const char* name;
    fs::path executable;
    fs::path profile;
  };
  // Both paths must be absolute. A path that breaks this and a program that does not exist give
  // the same error.
  const Case cases[] = {
      {"relative program", "fake_meeting_worker", "/tmp/edge-profile"},
      {"relative profile", FAKE_MEETING_WORKER, "edge-profile"},
      {"missing program", "/nonexistent/vornai-daruv", "/tmp/edge-profile"},
  };
  for (const auto& c : cases) {
    auto spawned = spawn_meeting_automation_worker(system_clock(), c.executable, c.profile);
    ASSERT_FALSE(spawned) << c.name;
    EXPECT_EQ(spawned.error(), AutomationErrorCode::ChannelBroken) << c.name;
  }
  // A child made for a failed spawn must have been reaped too, not just ended.
  EXPECT_EQ(defunct_children(), 0);
}

TEST(MeetingAutomationWorker, StopWithAPastDeadlineStillEndsTheWorker) {
  FakeWorker fake(system_clock(), "silent");
  ASSERT_TRUE(fake.worker);
  const pid_t pid = fake.worker->pid();
  // With the deadline a second in the past there is no time to wait for the worker to end by
  // itself, yet true still requires that it is gone.
  EXPECT_TRUE(stop_meeting_automation_worker(*fake.worker, system_clock().now() - 1s));
  EXPECT_FALSE(process_alive(pid));
  EXPECT_TRUE(fake.worker->terminated());
  // Terminating again does nothing.
  terminate_worker_process(*fake.worker);
  // Stopping a worker that is already gone succeeds as well.
  EXPECT_TRUE(stop_meeting_automation_worker(*fake.worker, system_clock().now()));
}

TEST(MeetingAutomationWorker, RepeatedSpawnAndStopLeaveNothingBehind) {
  auto cycle = [] {
    FakeWorker fake(system_clock(), "answer");
    ASSERT_TRUE(fake.worker);
    auto [sender, receiver] = make_reply_channel();
    ASSERT_TRUE(fake.worker->start_reader(std::move(sender)));
    EXPECT_TRUE(stop_meeting_automation_worker(*fake.worker, system_clock().now() + 2s));
  };
  // The first round runs before the counts are taken, so anything set up once and kept is part of
  // both.
  cycle();
  const std::size_t threads = entries_in("/proc/self/task");
  const std::size_t descriptors = entries_in("/proc/self/fd");
  // A single descriptor or thread lost per round would show as a difference of 100.
  for (int i = 0; i < 100; ++i) cycle();
  EXPECT_EQ(entries_in("/proc/self/task"), threads);
  EXPECT_EQ(entries_in("/proc/self/fd"), descriptors);
  EXPECT_EQ(defunct_children(), 0);
}

TEST(MeetingAutomationWorker, TheProgramsOwnFileIsLocatedUntilItIsReplaced) {
  test_support::TempFolder folder;
  // The printed path is compared as text, so links in the temporary folder's path are resolved
  // first.
  fs::path copy = fs::canonical(folder.path()) / "vornai-daruv";
  // The second run replaces the program's file, which must not happen to the one from the build.
  fs::copy_file(FAKE_MEETING_WORKER, copy);
  EXPECT_EQ(run_and_read("'" + copy.string() + "' --locate"), copy.string() + "\n");
  // The running process still uses the old file, which no longer has a name, so the locator
  // reports an error instead of the path where a different file now lies.
  EXPECT_EQ(run_and_read("'" + copy.string() + "' --locate-after-replace"), "automation_worker_unavailable\n");
}

}  // namespace
}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
