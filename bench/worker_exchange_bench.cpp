// Round trips of the worker exchange and the spawn-to-stopped time of a worker, each against a bare baseline on
// the same executable, measured in one run; bench/worker-exchange runs it with the tests' scripted worker.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "local_meeting_bot_automation/client/meeting_automation_worker.hpp"
#include "local_meeting_bot_automation/client/worker_exchange.hpp"
#include "local_meeting_bot_automation/protocol/worker_argument.hpp"
#include "platform/process_setup.hpp"

// POSIX leaves this declaration to the program; bare_spawn hands it to posix_spawn so that the
// child sees the FAKE_WORKER_SCRIPT value set just before.
extern char** environ;

namespace {

using namespace vornai_vizez_desktop;
using namespace vornai_vizez_desktop::local_meeting_bot_automation;
using Seconds = std::chrono::duration<double>;

// The cast comes before the shift because shifting a 64-bit value by 64 is undefined. Both sides
// of the round-trip comparison send this same identity.
constexpr WorkerIdentity kIdentity{(SessionIdU128{0x0190a0b1c2d37000} << 64) | 1, 1};

// Takes one sample without interpolating: the index is cut down, so 5000 samples give index 2499
// for the median and 4949 for p99, and 100 samples give 49 and 98. The list must not be empty, or
// size() - 1 wraps. Sorting works on a copy, so the caller's order stays.
double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

template <typename Body>
double seconds_of(Body&& body) {
  auto start = std::chrono::steady_clock::now();
  body();
  return Seconds(std::chrono::steady_clock::now() - start).count();
}

// The exchange as the owner thread runs it: COMMAND out, the reader's frame through the channel, the checks.
std::vector<double> exchange_round_trips(const std::string& program, int rounds) {
  ::setenv("FAKE_WORKER_SCRIPT", "answer", 1);
  auto worker = spawn_meeting_automation_worker(platform::system_clock(), program, "/tmp/edge-profile");
  if (!worker) std::exit(1);
  auto [sender, receiver] = make_reply_channel();
  // The reader feeds the reply channel, so it has to run before the first exchange waits on it.
  if (!(*worker)->start_reader(std::move(sender))) std::exit(1);
  WorkerExchangeState state{kIdentity.session_id, kIdentity.generation, 0, false};
  auto origin = platform::system_clock().now();
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    times.push_back(seconds_of([&] {
      // A failed exchange ends the whole run, so no time in the list belongs to a round that went
      // wrong.
      if (!exchange_worker_command(**worker, receiver, state, kIdentity.session_id, kIdentity.generation,
                                   WorkerCommand::monitor, origin, nullptr))
        std::exit(1);
    }));
  }
  return times;
}

// The parent's side of a child: input is the write end of its stdin, output the read end of its
// stdout. Nothing closes them by itself; whoever called bare_spawn closes both and reaps pid.
struct BareChild {
  pid_t pid;
  int input;
  int output;
};

BareChild bare_spawn(const std::string& program) {
  int in[2], out[2];
  // All four ends close in the child at exec, while the copies dup2 puts on 0 and 1 stay open.
  // Otherwise the child would hold the write end of its own stdin and never see end of file there.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string argument(kWorkerArgument);
  char* argv[] = {const_cast<char*>(program.c_str()), argument.data(), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) std::exit(1);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  return {pid, in[1], out[0]};
}

// The same frames written and read raw on the same kind of pipe, to and from the same worker.
std::vector<double> raw_round_trips(const std::string& program, int rounds) {
  ::setenv("FAKE_WORKER_SCRIPT", "answer", 1);
  BareChild child = bare_spawn(program);
  FileDescriptorSink sink(child.input);
  std::vector<double> times;
  std::vector<std::byte> reply(kObservationFrameBytes);
  for (int i = 0; i < rounds; ++i) {
    times.push_back(seconds_of([&] {
      if (!send_worker_command(sink, kIdentity, WorkerCommand::monitor)) std::exit(1);
      std::size_t got = 0;
      // A pipe may hand over a frame in pieces, so reading goes on until the whole frame is in;
      // end of file or an error ends the run.
      while (got < reply.size()) {
        ssize_t n = ::read(child.output, reply.data() + got, reply.size() - got);
        if (n <= 0) std::exit(1);
        got += static_cast<std::size_t>(n);
      }
    }));
  }
  ::close(child.input);
  ::close(child.output);
  ::waitpid(child.pid, nullptr, 0);
  return times;
}

// Each run timed on its own, with the worker told to wait silently on its input.
template <typename Body>
std::vector<double> timed_runs(int runs, Body&& body) {
  ::setenv("FAKE_WORKER_SCRIPT", "silent", 1);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(seconds_of(body));
  return times;
}

// The worker object is local to the timed body, so its destruction counts too, as do the two
// closes in bare_lifetimes.
std::vector<double> worker_lifetimes(const std::string& program, int runs) {
  return timed_runs(runs, [&] {
    auto worker = spawn_meeting_automation_worker(platform::system_clock(), program, "/tmp/edge-profile");
    if (!worker || !stop_meeting_automation_worker(**worker, platform::system_clock().now() + std::chrono::seconds(2)))
      std::exit(1);
  });
}

std::vector<double> bare_lifetimes(const std::string& program, int runs) {
  return timed_runs(runs, [&] {
    BareChild child = bare_spawn(program);
    ::kill(child.pid, SIGKILL);
    ::waitpid(child.pid, nullptr, 0);
    ::close(child.input);
    ::close(child.output);
  });
}

// Median and p99 of ours and of the baseline, and their ratios, ours over theirs.
void report(const char* title, const char* unit, double scale, const char* ours_name, const std::vector<double>& ours,
            const char* theirs_name, const std::vector<double>& theirs) {
  std::printf("%-28s %9s %-2s %9s %-2s\n", title, "median", unit, "p99", unit);
  for (const auto& [name, times] : {std::pair{ours_name, &ours}, std::pair{theirs_name, &theirs}})
    std::printf("%-28s %12.2f %12.2f\n", name, percentile(*times, 0.5) * scale, percentile(*times, 0.99) * scale);
  // The scale cancels out in a ratio; above 1 ours is the slower one.
  std::printf("%-28s %12.2f %12.2f\n", "ratio", percentile(ours, 0.5) / percentile(theirs, 0.5),
              percentile(ours, 0.99) / percentile(theirs, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <scripted worker>\n", argv[0]);
    return 2;
  }
  platform::prepare_process();
  const std::string program = argv[1];
  constexpr int kRounds = 5000;
  constexpr int kRuns = 100;
  // C++ leaves the order of evaluating arguments open, so either series may run first; the script
  // choice does not depend on it, because each one sets FAKE_WORKER_SCRIPT itself.
  report("exchange round trip", "us", 1e6, "exchange_worker_command", exchange_round_trips(program, kRounds),
         "raw write/read", raw_round_trips(program, kRounds));
  report("spawn to stopped", "ms", 1e3, "worker in its job", worker_lifetimes(program, kRuns),
         "posix_spawn + waitpid", bare_lifetimes(program, kRuns));
  return 0;
}
