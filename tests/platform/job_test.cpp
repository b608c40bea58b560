/*
 * Exercises Job with real processes: it spawns small shell scripts, watches them through the job's
 * member list, each child's event channel and /proc, and ends them by kill, terminate, close or
 * the death of the host. Most checks first wait until the expected number of members runs, since a
 * spawn returns before its script has started further processes. Output arrives either as line
 * events or, for a raw pipe, through a descriptor the caller reads. The LineSplitter test at the
 * end covers the cutting of output into lines without any process.
 */
#include "platform/job.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/process_table.hpp"
#include "platform/testing/manual_clock.hpp"
#include "support/build_paths.hpp"
#include "support/wait_until.hpp"

extern char** environ;

namespace vornai_vizez_desktop::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The environment holds just this PATH, so the scripts find sleep, seq or head the same way
// whatever the test process itself has set.
SpawnSpec shell(std::string script) {
  return {"/bin/sh", {"-c", std::move(script)}, "/", std::vector<std::string>{"PATH=/usr/bin:/bin"}};
}

using test_support::wait_until;

// A process that has ended but is not reaped yet still answers kill(pid, 0); it no longer runs.
bool alive(pid_t pid) {
  auto status = read_process_status(pid);
  // A pid whose status cannot be read counts as not alive, which covers a member that has already
  // been reaped.
  return status && !status->ended();
}

// Collects events until the channel closes. The ten seconds start afresh for each event. Both a
// close and a timeout end the loop without an event, and only timed_out tells them apart.
std::vector<ChildEvent> all_events(ChildEventChannel& events) {
  std::vector<ChildEvent> seen;
  bool timed_out = false;
  while (auto event = events.receive_until(Clock::now() + 10s, &timed_out)) seen.push_back(std::move(*event));
  EXPECT_FALSE(timed_out) << "the channel did not close";
  return seen;
}

// Answers the first termination event, or nullopt if the child's end was never reported, so
// callers assert on it before reading the exit code.
std::optional<ChildEvent> termination(const std::vector<ChildEvent>& events) {
  for (const auto& event : events)
    if (event.kind == ChildEvent::Kind::terminated) return event;
  return std::nullopt;
}

// Copies the stream to its end instead of asking for the size first, because files under /proc
// report a size of 0.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Job, HoldsDoubleForkedAndSetsidDescendantsAndCloseKillsThemAllWithinTheWait) {
  auto job = Job::create();
  ASSERT_TRUE(job) << job.error().code;
  // Starts three sleeps: one in the background, one in a session of its own whose parent shell
  // exits at once, and one in the foreground.
  auto child = job->spawn(shell("sleep 60 & setsid sh -c 'sleep 60 &'; sleep 60"));
  ASSERT_TRUE(child) << child.error().code;
  // The three sleeps count, and the shell too unless it replaces itself with the last one, hence
  // "at least 3". The fallback of value_or is chosen here and below so that a failed query never
  // satisfies the condition.
  ASSERT_TRUE(wait_until([&] { return job->active_process_count().value_or(0) >= 3; }, 5s));
  // Must be taken before the close, because a closed job answers queries with job_closed and the
  // pids could no longer be learned.
  auto members = job->members();
  ASSERT_TRUE(members);
  EXPECT_TRUE(std::ranges::find(*members, child->pid()) != members->end());

  auto started = Clock::now();
  EXPECT_TRUE(job->close());
  EXPECT_LT(Clock::now() - started, kJobCloseWait);
  for (pid_t member : *members) EXPECT_FALSE(alive(member)) << member;
  EXPECT_FALSE(job->is_open());
  EXPECT_EQ(job->active_process_count().error().code, "job_closed");
  EXPECT_EQ(job->spawn(shell("true")).error().code, "job_closed");
}

TEST(Job, MembersDieWhenTheHostIsKilledWithSigkill) {
  // The keeper of the dead host is re-parented to this process, which reaps it at the end.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // Carries the helper's standard output, on which it prints the pids of its job's members before
  // it kills itself.
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  ::posix_spawn_file_actions_addclose(&actions, output[0]);
  std::string helper_path = JOB_HOST_HELPER;
  char* argv[] = {helper_path.data(), nullptr};
  pid_t helper = 0;
  ASSERT_EQ(::posix_spawn(&helper, helper_path.c_str(), &actions, nullptr, argv, environ), 0);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  // The write end was closed in this process just above; while it stayed open here, the read loop
  // below would never see the end of the output.
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(output[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  ::close(output[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(helper, &status, 0), helper);
  // The helper returns 2, 3 or 4 when creating the job, spawning or waiting for members fails.
  // Only death by SIGKILL shows that it reached its last line with the job still held.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "helper status " << status;
  std::vector<pid_t> members;
  std::istringstream lines(text);
  for (pid_t pid; lines >> pid;) members.push_back(pid);
  ASSERT_GE(members.size(), 2u);

  // Gives the kill a second to reach the members. Their sleeps last 60 seconds, so a member that
  // is gone by then did not simply finish.
  std::this_thread::sleep_for(1s);
  for (pid_t member : members) EXPECT_FALSE(alive(member)) << member;
  // WNOHANG reaps whatever has ended and stops as soon as no ended child is left, so a process
  // that still runs cannot hang the test.
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

TEST(Job, ChildThatExitsLeavingAGrandchildKeepsTheJobActiveUntilTheGrandchildEnds) {
  auto job = Job::create();
  ASSERT_TRUE(job);
  // The shell exits at once while its background sleep lives on for about a second, which is the
  // window the checks below depend on.
  auto child = job->spawn(shell("sleep 1 & exit 0"));
  ASSERT_TRUE(child);
  bool timed_out = false;
  std::optional<ChildEvent> ended;
  while (auto event = child->events().receive_until(Clock::now() + 5s, &timed_out)) {
    // Leaves the loop at the termination instead of waiting for the channel to close, so that the
    // member count is read while the sleep still runs.
    if (event->kind == ChildEvent::Kind::terminated) {
      ended = event;
      break;
    }
  }
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->exit_code, 0);
  EXPECT_GT(job->active_process_count().value_or(0), 0u);
  EXPECT_TRUE(wait_until([&] { return job->active_process_count().value_or(1) == 0; }, 5s));
}

TEST(Job, OutputThatNobodyReadsNeverBlocksTheChild) {
  struct Case {
    const char* name;
    const char* script;
    std::size_t expected_bytes;  // 0: lines beyond the queue's bound are dropped
  };
  const Case cases[] = {
      {"10 MB without a line end", "head -c 10485760 /dev/zero", 10'485'760},
      {"more lines than the queue holds", "seq 1 100000", 0},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto job = Job::create();
    ASSERT_TRUE(job);
    auto child = job->spawn(shell(test.script));
    ASSERT_TRUE(child);
    // No event is read until the job is empty. If a full pipe or queue could hold the child back,
    // it would never exit and this wait would run out.
    EXPECT_TRUE(wait_until([&] { return job->active_process_count().value_or(1) == 0; }, 10s));
    auto events = all_events(child->events());
    auto ended = termination(events);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->exit_code, 0);
    std::size_t bytes = 0;
    for (const auto& event : events) {
      if (event.kind != ChildEvent::Kind::stdout_line) continue;
      EXPECT_LE(event.bytes.size(), kChildLineLimit);
      bytes += event.bytes.size();
    }
    // Without a line end the output is cut into pieces of at most kChildLineLimit, and their sizes
    // must add up to all 10,485,760 bytes. With 100,000 short lines the count of bytes is open,
    // and dropped_lines must be above zero instead.
    if (test.expected_bytes != 0) EXPECT_EQ(bytes, test.expected_bytes);
    else EXPECT_GT(child->events().dropped_lines(), 0u);
  }
}

TEST(Job, ChildGetsExactlyItsArgumentsEnvironmentFolderAndStandardDescriptors) {
  // The host ignores SIGPIPE; the child must start with default dispositions all the same.
  auto previous = ::signal(SIGPIPE, SIG_IGN);
  auto job = Job::create();
  ASSERT_TRUE(job);
  // A value with a space and an empty value show that entries pass through unsplit and unfiltered.
  std::vector<std::string> environment{"PYTHONUTF8=1", "TEMP=/tmp/a b", "EMPTY="};
  // Runs sleep directly, since a shell in between could add variables of its own and change the
  // command line that /proc shows.
  auto child = job->spawn({"/bin/sleep", {"30"}, "/tmp", environment});
  ::signal(SIGPIPE, previous);
  ASSERT_TRUE(child) << child.error().code;
  std::string proc = "/proc/" + std::to_string(child->pid());
  auto descriptors = [&] {
    std::set<std::string> fds;
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) fds.insert(entry.path().filename());
    return fds;
  };
  // The spawn answers once the exec has passed the close-on-exec step; the kernel may still be finishing it, so
  // the checks below wait for the new program's view.
  wait_until([&] {
    // The result of the wait is not used: if the time runs out, the separate checks below fail and
    // say which part is wrong.
    return descriptors().size() == 3 && read_file(proc + "/status").find("SigIgn:\t0000000000000000") != std::string::npos;
  }, 1s);

  std::string expected_environ;
  for (const auto& entry : environment) expected_environ += entry + '\0';
  EXPECT_EQ(read_file(proc + "/environ"), expected_environ);
  // The literal is split because "\030" would be read as one octal escape. The explicit length, 10
  // + 1 for the program and 2 + 1 for the argument, keeps the NULs that would otherwise end the
  // text.
  EXPECT_EQ(read_file(proc + "/cmdline"), std::string("/bin/sleep\0" "30\0", 14));
  EXPECT_EQ(std::filesystem::read_symlink(proc + "/cwd"), "/tmp");
  EXPECT_EQ(descriptors(), (std::set<std::string>{"0", "1", "2"}));
  std::string status = read_file(proc + "/status");
  // Each mask is 16 hex digits with one bit per signal, so all zeros means that no signal is
  // blocked, and in the next check that none is ignored.
  EXPECT_NE(status.find("SigBlk:\t0000000000000000"), std::string::npos) << status;
  EXPECT_NE(status.find("SigIgn:\t0000000000000000"), std::string::npos) << status;
  EXPECT_TRUE(job->close());
}

TEST(Job, SpawnFailuresAreErrorsAndLeaveNoMember) {
  struct Case {
    const char* name;
    SpawnSpec spec;
    std::string error;
  };
  // The number after the colon is the errno: 2 is ENOENT, 13 is EACCES. The bare name "sh" gets 2
  // instead of being found in /bin, and a missing working folder gives the same code as a missing
  // program.
  const Case cases[] = {
      {"missing program", {"/nonexistent/program", {}, "/", std::vector<std::string>{}}, "job_spawn_failed:2"},
      {"relative program", {"sh", {}, "/", std::vector<std::string>{}}, "job_spawn_failed:2"},
      {"missing working folder", {"/bin/true", {}, "/nonexistent-folder", std::vector<std::string>{}},
       "job_spawn_failed:2"},
      {"a folder", {"/tmp", {}, "/", std::vector<std::string>{}}, "job_spawn_failed:13"},
  };
  // One job serves all the rows, so a failed spawn that damaged it would show in a later row or in
  // the spawn at the end.
  auto job = Job::create();
  ASSERT_TRUE(job);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto child = job->spawn(test.spec);
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().code, test.error);
    EXPECT_EQ(job->active_process_count().value_or(99), 0u);
  }
  EXPECT_TRUE(job->spawn(shell("exit 0"))) << "the job stays usable after failed spawns";
}

TEST(Job, MembershipTerminateAndKillThroughThePidfd) {
  auto job = Job::create();
  ASSERT_TRUE(job);
  // With exec the sleep takes over the shell's pid, so killing that one pid leaves no other
  // process of the script behind.
  auto child = job->spawn(shell("exec sleep 60"));
  ASSERT_TRUE(child);
  EXPECT_EQ(job->contains(child->pid()), true);
  EXPECT_EQ(job->contains(::getpid()), false);
  // The keeper belongs to the job's machinery but is not counted as a member.
  EXPECT_EQ(job->contains(job->keeper_pid()), false);

  auto outsider = Job::create();
  ASSERT_TRUE(outsider);
  EXPECT_EQ(outsider->contains(child->pid()), false);

  ASSERT_TRUE(child->kill());
  auto ended = termination(all_events(child->events()));
  ASSERT_TRUE(ended);
  // A death by signal fills signal and leaves exit_code empty; a normal exit does the reverse.
  EXPECT_EQ(ended->signal, SIGKILL);
  EXPECT_FALSE(ended->exit_code);
  EXPECT_TRUE(child->kill()) << "a child that is gone is no error";

  auto second = job->spawn(shell("sleep 60 & sleep 60"));
  ASSERT_TRUE(second);
  ASSERT_TRUE(wait_until([&] { return job->active_process_count().value_or(0) >= 2; }, 5s));
  ASSERT_TRUE(job->terminate());
  // Read without waiting, so terminate may return only after the members are gone. Unlike close,
  // it leaves the job open for further spawns.
  EXPECT_EQ(job->active_process_count().value_or(99), 0u);
  EXPECT_TRUE(job->is_open());
  EXPECT_TRUE(job->spawn(shell("exit 0"))) << "a terminated job still takes members";
}

TEST(Job, EventsCarryLinesOfBothStreamsAndTheExitCodeThenTheChannelCloses) {
  auto job = Job::create();
  ASSERT_TRUE(job);
  // The script echoes its input line, then writes "b" with CR LF and "c" with no line end, so one
  // run covers input, both output streams and an unfinished last line.
  auto child = job->spawn(shell("read line; printf '%s\\nb\\r\\nc' \"$line\"; printf 'e\\n' >&2; exit 3"));
  ASSERT_TRUE(child);
  std::string input = "from stdin\n";
  ASSERT_EQ(::write(child->input().get(), input.data(), input.size()), static_cast<ssize_t>(input.size()));
  child->input().reset();

  std::vector<std::string> output, error;
  auto events = all_events(child->events());
  // Sorts the lines by stream, because the test relies on no order between standard output and
  // standard error.
  for (const auto& event : events) {
    if (event.kind == ChildEvent::Kind::stdout_line) output.push_back(event.bytes);
    if (event.kind == ChildEvent::Kind::stderr_line) error.push_back(event.bytes);
    EXPECT_NE(event.kind, ChildEvent::Kind::error) << event.bytes;
  }
  // Only the LF is taken off: "b" keeps its CR, and the unterminated "c" is still delivered as a
  // line.
  EXPECT_EQ(output, (std::vector<std::string>{"from stdin", "b\r", "c"}));
  EXPECT_EQ(error, (std::vector<std::string>{"e"}));
  auto ended = termination(events);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->exit_code, 3);
  EXPECT_FALSE(ended->signal);
}

TEST(Job, StreamsCanGoToTheNullDevice) {
  auto job = Job::create();
  ASSERT_TRUE(job);
  SpawnSpec spec = shell("echo dropped; echo dropped >&2; exit 0");
  spec.input = spec.output = spec.error = ChildStream::null_device;
  auto child = job->spawn(spec);
  ASSERT_TRUE(child);
  EXPECT_FALSE(child->input());
  auto events = all_events(child->events());
  // With both outputs discarded, the termination is the only event left, and the exit code below
  // is read from it.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].exit_code, 0);
}

// Retries a read that a signal interrupted. Any other error ends the reading like an end of file,
// so a failure shows as too few bytes in the caller's size check.
std::string read_to_end(int fd) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

TEST(Job, RawOutputReachesTheCallerByteForByteAndTheTerminationStillArrives) {
  auto job = Job::create();
  ASSERT_TRUE(job);
  // LF, CR, NUL and a run far over the line limit: none of it may be cut, split or dropped.
  SpawnSpec spec = shell("printf 'a\\nb\\r\\n\\000c'; head -c 200000 /dev/zero | tr '\\0' x; echo e >&2; exit 4");
  spec.output = ChildStream::raw_pipe;
  auto child = job->spawn(spec);
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->output());
  // Has to come before the events are collected: 200,007 bytes exceed a pipe's default 64 KiB, so
  // the child stays blocked in its write, and no termination can arrive, until someone reads.
  std::string bytes = read_to_end(child->output().get());
  // The seven bytes are a, LF, b, CR, LF, NUL and c; the length is given because the NUL would cut
  // the literal short.
  EXPECT_EQ(bytes.substr(0, 7), std::string("a\nb\r\n\0c", 7));
  EXPECT_EQ(bytes.size(), 7u + 200000u);
  EXPECT_EQ(bytes.find_first_not_of('x', 7), std::string::npos);

  auto events = all_events(child->events());
  std::vector<ChildEvent::Kind> kinds;
  for (const auto& event : events) kinds.push_back(event.kind);
  // No stdout_line may appear, as raw output bypasses the event channel, while standard error
  // still comes as a line ahead of the termination.
  EXPECT_EQ(kinds, (std::vector<ChildEvent::Kind>{ChildEvent::Kind::stderr_line, ChildEvent::Kind::terminated}));
  EXPECT_EQ(termination(events)->exit_code, 4);
}

TEST(Job, RawPipeIsOnlyForStandardOutput) {
  struct Case {
    const char* name;
    ChildStream input, output, error;
    bool spawns;
    bool has_output;
  };
  // An output descriptor is handed out for raw_pipe alone; with pipe the lines become events and
  // output() stays empty. Asking for raw input or raw error makes the spawn fail with EINVAL.
  const Case cases[] = {
      {"output raw", ChildStream::pipe, ChildStream::raw_pipe, ChildStream::null_device, true, true},
      {"output as events", ChildStream::pipe, ChildStream::pipe, ChildStream::pipe, true, false},
      {"output discarded", ChildStream::pipe, ChildStream::null_device, ChildStream::pipe, true, false},
      {"input raw", ChildStream::raw_pipe, ChildStream::pipe, ChildStream::pipe, false, false},
      {"error raw", ChildStream::pipe, ChildStream::pipe, ChildStream::raw_pipe, false, false},
  };
  auto job = Job::create();
  ASSERT_TRUE(job);
  for (const auto& c : cases) {
    SpawnSpec spec = shell("exit 0");
    spec.input = c.input;
    spec.output = c.output;
    spec.error = c.error;
    auto child = job->spawn(spec);
    ASSERT_EQ(child.has_value(), c.spawns) << c.name;
    if (!child) {
      EXPECT_EQ(child.error().code, "job_spawn_failed:" + std::to_string(EINVAL)) << c.name;
      continue;
    }
    EXPECT_EQ(static_cast<bool>(child->output()), c.has_output) << c.name;
    all_events(child->events());
  }
  // The children that did start were followed until their channels closed, so a member counted
  // here would come from a refused row.
  EXPECT_EQ(job->active_process_count().value_or(99), 0u) << "a refused spawn starts nothing";
}

TEST(Job, ExitOfAMemberIsSeenThroughItsPidfdWithABoundedWait) {
  auto job = Job::create();
  ASSERT_TRUE(job);
  auto sleeper = job->spawn(shell("exec sleep 60"));
  ASSERT_TRUE(sleeper);
  EXPECT_EQ(sleeper->has_exited(), false);

  SystemClock real;
  auto started = real.now();
  // Running out of time answers false, not an error, and the next check makes sure that the wait
  // did not give up early.
  EXPECT_EQ(sleeper->wait_for_exit(real, started + 60ms), false);
  EXPECT_GE(real.now() - started, 60ms);

  // A manual clock bounds the wait by its own time: each empty slice moves it on.
  ManualClock manual;
  auto manual_start = manual.now();
  EXPECT_EQ(sleeper->wait_for_exit(manual, manual_start + 30ms), false);
  EXPECT_GE(manual.now() - manual_start, 30ms);
  EXPECT_EQ(sleeper->wait_for_exit(manual, manual.now()), false) << "a deadline already passed still looks once";

  ASSERT_TRUE(sleeper->kill());
  EXPECT_EQ(sleeper->wait_for_exit(real, real.now() + 5s), true);
  EXPECT_EQ(sleeper->has_exited(), true);
  // An exit that has already happened is reported even though the deadline is now, because the
  // state is looked at before the time counts.
  EXPECT_EQ(sleeper->wait_for_exit(manual, manual.now()), true);

  auto quick = job->spawn(shell("exit 0"));
  ASSERT_TRUE(quick);
  EXPECT_EQ(quick->wait_for_exit(real, real.now() + 5s), true);
  EXPECT_EQ(quick->has_exited(), true);

  // A default-built JobChild stands for no process, so the question gives an error instead of true
  // or false.
  JobChild empty;
  EXPECT_EQ(empty.has_exited().error().code, "job_child_unavailable");
}

TEST(LineSplitter, CutsAtLineEndsAndAtTheLengthBound) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::size_t> sizes;
  };
  // A piece is emitted as soon as it reaches the bound. A line of exactly the bound is therefore
  // already out when its LF arrives, and that LF ends an empty rest: sizes {kChildLineLimit, 0}.
  // One byte over twice the bound gives two full pieces and a 1.
  const Case cases[] = {
      {"empty lines kept", "\n\n", {0, 0}},
      {"last line without LF", "ab\ncd", {2, 2}},
      {"long line in pieces", std::string(kChildLineLimit * 2 + 1, 'x'), {kChildLineLimit, kChildLineLimit, 1}},
      {"line of exactly the bound then LF", std::string(kChildLineLimit, 'x') + "\n", {kChildLineLimit, 0}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    LineSplitter splitter;
    std::vector<std::size_t> sizes;
    auto emit = [&](std::string line) { sizes.push_back(line.size()); };
    // Fed in small slices: a line split across reads comes out whole.
    for (std::size_t at = 0; at < test.input.size(); at += 7)
      splitter.feed(test.input.data() + at, std::min<std::size_t>(7, test.input.size() - at), emit);
    // Emits a rest that had no LF, such as "cd" after "ab\ncd", but adds nothing when the input
    // ended with a line end, as "\n\n" shows.
    splitter.finish(emit);
    EXPECT_EQ(sizes, test.sizes);
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::platform
