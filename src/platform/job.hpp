#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/child_events.hpp"
#include "platform/clock.hpp"
#include "platform/error.hpp"
#include "platform/unique_fd.hpp"

namespace vornai_vizez_desktop::platform {

// How long `Job::close` waits for the last member to be gone.
inline constexpr std::chrono::milliseconds kJobCloseWait{2000};
// The longest single poll of `JobChild::wait_for_exit`, so that a clock that moves by other means is seen soon.
inline constexpr std::chrono::milliseconds kChildExitPollSlice{10};

// Where one standard stream of a spawned program goes.
enum class ChildStream {
  pipe,         // a pipe to the host: stdin is written through `JobChild::input`, output arrives as events
  null_device,  // /dev/null
  // Standard output only: the reading end of a pipe goes to the caller through `JobChild::output`, untouched, for
  // a binary protocol that lines and a bounded event queue would corrupt. The termination still arrives as an event.
  raw_pipe,
};

struct SpawnSpec {
  // Absolute path of the program; it is not looked up in PATH.
  std::string program;
  // argv[1..]; argv[0] is the program path.
  std::vector<std::string> arguments;
  // Empty: the host's working directory at the time of the spawn.
  std::string working_directory;
  // "NAME=value" entries: the child's whole environment, nothing inherited. nullopt: the host's environment.
  std::optional<std::vector<std::string>> environment;
  ChildStream input = ChildStream::pipe;
  ChildStream output = ChildStream::pipe;
  ChildStream error = ChildStream::pipe;
};

// A process that `Job::spawn` started. The process stays in its job when this handle is dropped: dropping it closes
// only the host's end of the standard-input pipe.
class JobChild {
 public:
  pid_t pid() const { return pid_; }
  // Writing end of the child's standard input; empty unless the input is a pipe.
  UniqueFd& input() { return input_; }
  // Reading end of the child's standard output; empty unless the output is a raw pipe.
  UniqueFd& output() { return output_; }
  // The child's events: output lines, termination, watch errors.
  ChildEventChannel& events() { return *events_; }
  std::shared_ptr<ChildEventChannel> shared_events() const { return events_; }
  // SIGKILL through a pidfd, so a reused pid is never hit; once the child is gone this is a no-op success.
  Result<void> kill();
  // Whether the process has ended, asked of its pidfd: a member is the keeper's child, not ours, so it cannot be
  // waited for. Fails with "job_child_unavailable" or "job_child_query_failed:<errno>".
  Result<bool> has_exited() const;
  // Waits on `clock` until the process has ended (true) or `deadline` has come (false); the pidfd is polled in
  // slices of at most `kChildExitPollSlice`. Fails as `has_exited`.
  Result<bool> wait_for_exit(Clock& clock, Clock::TimePoint deadline) const;

 private:
  friend class Job;
  pid_t pid_ = -1;
  UniqueFd pidfd_;
  UniqueFd input_;
  UniqueFd output_;
  std::shared_ptr<ChildEventChannel> events_;
};

// The Linux form of a kill-on-close job. A keeper process, forked when the job is created, is a child subreaper
// in a session of its own and starts every program of the job as its child, so every descendant (double-forked and
// setsid() ones too) stays below it. When its control socket reaches end of input (`close`, or the death of the
// host, SIGKILL included) it kills every member and ends. No cgroups: they are not usable on these machines.
class Job {
 public:
  // Fails with "job_create_failed:<errno>".
  static Result<Job> create();

  Job(Job&&) noexcept;
  Job& operator=(Job&&) noexcept;
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  // Closes the job: every member is killed.
  ~Job();

  // Starts a program inside the job: it is a member from its first instruction on, has exactly the given
  // arguments, working directory and environment, only fds 0, 1 and 2, default signal dispositions and an empty
  // signal mask. Fails with "job_spawn_failed:<errno>" (exec errors included) or "job_closed".
  Result<JobChild> spawn(const SpawnSpec& spec);

  // Members alive now (zombies not counted). Fails with "job_query_failed:<errno>" or "job_closed".
  Result<std::size_t> active_process_count() const;
  // The live members now.
  Result<std::vector<pid_t>> members() const;
  // The programs `spawn` started that have not ended: members as long as they run, known without reading the
  // process table. What was read about a pid between two calls that both list it was read about that program.
  Result<std::vector<pid_t>> started_members() const;
  // Whether `pid` is a live member now.
  Result<bool> contains(pid_t pid) const;
  // Kills every member; the job stays open and usable. Fails with "job_terminate_failed:<errno>" or "job_closed".
  Result<void> terminate();
  // Kills every member and waits, at most `kJobCloseWait`, until all are gone; true when they are. Idempotent.
  bool close();
  bool is_open() const;

  // The keeper's pid, for diagnostics and tests.
  pid_t keeper_pid() const;

 private:
  struct State;
  explicit Job(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Live processes below `ancestor` (not counting it), found through /proc; tolerant of processes ending during
// the walk.
Result<std::vector<pid_t>> descendants_of(pid_t ancestor);
// Whether `pid` is alive and `ancestor` is among its ancestors.
Result<bool> is_descendant_of(pid_t pid, pid_t ancestor);

}  // namespace vornai_vizez_desktop::platform
