/*
 * Runs programs as a group that can be ended as a whole, through a forked keeper process that
 * starts them on request. Job::create forks the keeper and holds one end of a socket pair; spawn
 * sends a program with its descriptors and gets back a pid and a pidfd. A thread per program then
 * runs watch_child, which turns output and exit status into events on the channel shared with
 * JobChild. The control socket doubles as the open flag: close drops it, waits for the keeper and
 * joins the threads, and later spawns and queries fail with "job_closed".
 */
#include "platform/job.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "platform/errno_code.hpp"
#include "platform/job_keeper.hpp"
#include "platform/thread.hpp"

extern char** environ;

namespace vornai_vizez_desktop::platform {
namespace {

// Both waits run with the job's mutex held, so another call on the same job can be held up for as
// long.
constexpr int kSpawnReplyTimeoutMs = 10'000;
constexpr int kTerminateReplyTimeoutMs = 3'000;

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// O_CLOEXEC is set by the call that makes the pipe, so a program started by another thread at that
// moment cannot inherit an end. A stray write end would keep the reader from seeing end of input.
Result<Pipe> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) < 0) return fail_errno("job_spawn_failed", errno);
  return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// Opened for reading and writing, so one helper serves a program's input as well as its outputs.
Result<UniqueFd> open_null_device() {
  UniqueFd fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!fd) return fail_errno("job_spawn_failed", errno);
  return fd;
}

// Waits until `fd` is readable or the time is up; false on time-out.
bool wait_readable(int fd, int timeout_ms) {
  // The deadline is fixed once, so signals cannot stretch the wait: of 3000 ms, a signal after
  // 1200 leaves about 1800 for the next poll. The clamp to 0 matters because poll takes a negative
  // time as no limit.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd item{fd, POLLIN, 0};
    int n = ::poll(&item, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return true;  // let the following read report the error
  }
}

// Reads one reply and the descriptor that may come with it. With a null `pidfd`, a received
// descriptor is closed at once, as it would otherwise stay open in this process.
Result<keeper::Reply> receive_reply(int control, int timeout_ms, UniqueFd* pidfd) {
  if (!wait_readable(control, timeout_ms)) return fail_errno("job_spawn_failed", ETIMEDOUT);
  keeper::Reply reply{};
  msghdr message{};
  iovec part{&reply, sizeof reply};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control_bytes[CMSG_SPACE(sizeof(int))];
  message.msg_control = control_bytes;
  message.msg_controllen = sizeof control_bytes;
  ssize_t n;
  do {
    n = ::recvmsg(control, &message, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail_errno("job_spawn_failed", errno);
  // The socket keeps message borders, so a whole reply arrives in one call; 0 bytes mean that the
  // keeper's end is closed, reported as EPIPE.
  if (n != static_cast<ssize_t>(sizeof reply)) return fail_errno("job_spawn_failed", EPIPE);
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    int fd;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    if (pidfd != nullptr) pidfd->reset(fd);
    else ::close(fd);
  }
  return reply;
}

// The NUL is the only border between strings in a request; no lengths are sent.
void append_string(std::string& request, const std::string& text) {
  request.append(text);
  request.push_back('\0');
}

// Lays a request out as header, program, argc arguments, envc environment entries and working
// directory. The program goes in twice, the second time as argv[0], so 2 arguments give argc 3,
// and with 5 environment entries the request holds 1 + 3 + 5 + 1 = 10 strings. Without an
// environment or a working directory in `spec`, this process's own are sent.
Result<std::string> encode_spawn_request(const SpawnSpec& spec) {
  if (spec.program.empty() || spec.program.front() != '/') return fail_errno("job_spawn_failed", ENOENT);
  std::vector<std::string> environment;
  if (spec.environment) {
    environment = *spec.environment;
  } else {
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) environment.emplace_back(*entry);
  }
  std::string working_directory = spec.working_directory;
  if (working_directory.empty()) {
    std::error_code error;
    working_directory = std::filesystem::current_path(error).string();
    if (error) return fail_errno("job_spawn_failed", error.value());
  }
  keeper::RequestHeader header{keeper::RequestKind::spawn, static_cast<std::uint32_t>(spec.arguments.size() + 1),
                               static_cast<std::uint32_t>(environment.size())};
  if (header.argc + header.envc > keeper::kStringLimit) return fail_errno("job_spawn_failed", E2BIG);
  std::string request(reinterpret_cast<const char*>(&header), sizeof header);
  append_string(request, spec.program);
  append_string(request, spec.program);
  for (const auto& argument : spec.arguments) append_string(request, argument);
  for (const auto& entry : environment) append_string(request, entry);
  append_string(request, working_directory);
  for (const auto& text : {spec.program, working_directory})
    if (text.find('\0') != std::string::npos) return fail_errno("job_spawn_failed", EINVAL);
  if (request.size() > sizeof header + keeper::kRequestLimit) return fail_errno("job_spawn_failed", E2BIG);
  return request;
}

// Sends the request as one message, so there is no short write to continue. `fd_count` must not
// exceed keeper::kSpawnFdCount, for which the control buffer is sized; with 0, no descriptors are
// attached.
Result<void> send_request(int control, const std::string& request, const int* fds, int fd_count) {
  msghdr message{};
  iovec part{const_cast<char*>(request.data()), request.size()};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control_bytes[CMSG_SPACE(sizeof(int) * keeper::kSpawnFdCount)];
  if (fd_count > 0) {
    message.msg_control = control_bytes;
    message.msg_controllen = CMSG_SPACE(sizeof(int) * fd_count);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int) * fd_count);
    std::memcpy(CMSG_DATA(header), fds, sizeof(int) * fd_count);
  }
  ssize_t n;
  do {
    // MSG_NOSIGNAL turns a send to a dead keeper into EPIPE; without it SIGPIPE could end this
    // process.
    n = ::sendmsg(control, &message, MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail_errno("job_spawn_failed", errno);
  return {};
}

// Decodes a wait status, filling one of the two fields: a program that exits with 3 has exit_code
// 3 and no signal, one killed by SIGKILL has signal 9 and no exit_code.
ChildEvent termination_event(int status) {
  ChildEvent event{ChildEvent::Kind::terminated, {}, std::nullopt, std::nullopt};
  if (WIFEXITED(status)) event.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) event.signal = WTERMSIG(status);
  return event;
}

// Reads a child's output streams and its wait status until all three reach end of input, so the child and any
// grandchild sharing its pipes never block on a full pipe, whether or not anyone reads the events.
void watch_child(UniqueFd output, UniqueFd error, UniqueFd status, int stop, ChildEventChannel& channel) {
  struct Stream {
    UniqueFd fd;
    ChildEvent::Kind kind;
    LineSplitter lines;
  };
  std::array<Stream, 2> streams{Stream{std::move(output), ChildEvent::Kind::stdout_line, {}},
                                Stream{std::move(error), ChildEvent::Kind::stderr_line, {}}};
  // The status may arrive in pieces, so its bytes are gathered here and decoded only at the pipe's
  // end.
  std::string status_bytes;
  std::array<char, 64 * 1024> buffer;
  bool stopping = false;
  auto emit_for = [&](Stream& stream) {
    return [&](std::string line) { channel.push({stream.kind, std::move(line), std::nullopt, std::nullopt}); };
  };
  auto end_status = [&] {
    int value = 0;
    // Anything but exactly one int, such as a pipe closed with nothing written, becomes an error
    // event, so a reader still learns that the child is over.
    if (status_bytes.size() == sizeof value) {
      std::memcpy(&value, status_bytes.data(), sizeof value);
      channel.push(termination_event(value));
    } else {
      channel.push({ChildEvent::Kind::error, "child_status_unavailable", std::nullopt, std::nullopt});
    }
    status.reset();
  };
  while (streams[0].fd || streams[1].fd || status) {
    // poll skips negative descriptors, so -1 takes the stop event out once it was seen; it stays
    // readable and would otherwise keep poll from ever returning 0, which is what ends the drain.
    std::array<pollfd, 4> items{pollfd{streams[0].fd.get(), POLLIN, 0}, pollfd{streams[1].fd.get(), POLLIN, 0},
                                pollfd{status.get(), POLLIN, 0}, pollfd{stopping ? -1 : stop, POLLIN, 0}};
    // After a stop only what is already buffered is read.
    int ready = ::poll(items.data(), items.size(), stopping ? 0 : -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0 && stopping) break;
    if (items[3].revents & POLLIN) stopping = true;
    for (int i = 0; i < 2; ++i) {
      // A pipe whose writers are gone can report POLLHUP without POLLIN. Passing over it would
      // leave the stream open and make poll return at once, again and again.
      if (!(items[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Stream& stream = streams[i];
      ssize_t n = ::read(stream.fd.get(), buffer.data(), buffer.size());
      if (n > 0) {
        stream.lines.feed(buffer.data(), static_cast<std::size_t>(n), emit_for(stream));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        if (n < 0)
          channel.push({ChildEvent::Kind::error, "child_output_read_failed:" + std::to_string(errno), std::nullopt,
                        std::nullopt});
        stream.lines.finish(emit_for(stream));
        stream.fd.reset();
      }
    }
    // Output and status end independently, so the terminated event can come before the last output
    // lines; the channel's close marks the end of all events.
    if (items[2].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::read(status.get(), buffer.data(), buffer.size());
      if (n > 0) status_bytes.append(buffer.data(), static_cast<std::size_t>(n));
      else if (n == 0 || (errno != EINTR && errno != EAGAIN)) end_status();
    }
  }
  for (auto& stream : streams)
    if (stream.fd) stream.lines.finish(emit_for(stream));
  // Reached with the status still open only after a stop. Together with the call in the loop it
  // gives one status event per child, either terminated or an error.
  if (status) end_status();
  channel.close();
}

}  // namespace

// Kept on the heap so that a Job can be moved although its mutex cannot.
struct Job::State {
  struct ChildWatch {
    UniqueFd stop;
    // Optional: NamedThread's default constructor needs its hidden state complete.
    std::optional<NamedThread> thread;
  };

  mutable std::mutex mutex;
  // Empty once the job is closed; the methods test it under the mutex to tell whether they may
  // still work.
  UniqueFd control;
  pid_t keeper = -1;
  UniqueFd keeper_pidfd;
  std::vector<std::unique_ptr<ChildWatch>> watches;
  // Each started program's pid with a pidfd of our own, which tells when it ends.
  std::vector<std::pair<pid_t, UniqueFd>> started;
  // The result of the close that did the work, returned again by later calls.
  bool closed_cleanly = false;
};

Job::Job(std::unique_ptr<State> state) : state_(std::move(state)) {}
Job::Job(Job&&) noexcept = default;
// The job being replaced is closed first, which ends its programs and joins its threads. Without
// the self check, assigning a job to itself would close it.
Job& Job::operator=(Job&& other) noexcept {
  if (this != &other) {
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}
// Can block for up to kJobCloseWait for the keeper, and then for the joins. A moved-from job has
// no state and is left at once.
Job::~Job() { close(); }

Result<Job> Job::create() {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) < 0) return fail_errno("job_create_failed", errno);
  UniqueFd host_end(ends[0]);
  UniqueFd keeper_end(ends[1]);
  pid_t pid = ::fork();
  if (pid < 0) return fail_errno("job_create_failed", errno);
  if (pid == 0) keeper::run_keeper(keeper_end.get());
  // As long as this process held a copy of the keeper's end, the keeper's death would not show as
  // end of input on the control socket.
  keeper_end.reset();
  // The keeper is our unreaped child, so its pid stays ours until close.
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd) {
    // Saved first, because kill and waitpid may overwrite errno. The keeper is then ended and
    // reaped, so a failed create leaves no process behind.
    int error = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return fail_errno("job_create_failed", error);
  }
  auto state = std::make_unique<State>();
  state->control = std::move(host_end);
  state->keeper = pid;
  state->keeper_pidfd = std::move(pidfd);
  return Job(std::move(state));
}

bool Job::is_open() const {
  if (!state_) return false;
  std::lock_guard lock(state_->mutex);
  return static_cast<bool>(state_->control);
}

// Read without the lock, as the pid is set before the state is shared and not changed later; it is
// still returned after close.
pid_t Job::keeper_pid() const { return state_ ? state_->keeper : -1; }

Result<JobChild> Job::spawn(const SpawnSpec& spec) {
  if (!state_) return fail("job_closed");
  std::string request = TRY(encode_spawn_request(spec));
  std::array<Pipe, 3> pipes;
  std::array<UniqueFd, 3> child_ends;
  const std::array<ChildStream, 3> modes{spec.input, spec.output, spec.error};
  // Only the output can be a raw pipe, which the caller reads itself; input and error refuse that
  // mode.
  if (spec.input == ChildStream::raw_pipe || spec.error == ChildStream::raw_pipe)
    return fail_errno("job_spawn_failed", EINVAL);
  for (int i = 0; i < 3; ++i) {
    if (modes[i] == ChildStream::null_device) {
      child_ends[i] = TRY(open_null_device());
      continue;
    }
    pipes[i] = TRY(make_pipe());
    // The program reads its input and writes the other two, so it gets the read end for index 0
    // and the write end for 1 and 2. For a null device the pipe stays empty, and watch_child
    // treats that stream as already ended.
    child_ends[i] = std::move(i == 0 ? pipes[i].read : pipes[i].write);
  }
  Pipe status = TRY(make_pipe());
  UniqueFd stop(::eventfd(0, EFD_CLOEXEC));
  if (!stop) return fail_errno("job_spawn_failed", errno);

  // Held from request to reply, since replies carry no number to match them: two spawns at once
  // could take each other's answer. The pipes are made before it to keep the locked part short.
  std::lock_guard lock(state_->mutex);
  if (!state_ || !state_->control) return fail("job_closed");
  const int fds[keeper::kSpawnFdCount] = {child_ends[0].get(), child_ends[1].get(), child_ends[2].get(),
                                          status.write.get()};
  TRY(send_request(state_->control.get(), request, fds, keeper::kSpawnFdCount));
  // The message carries its own references, so these copies can go. They must: an open write end
  // here would keep watch_child from reaching end of input after the program ends.
  for (auto& end : child_ends) end.reset();
  status.write.reset();
  UniqueFd pidfd;
  keeper::Reply reply = TRY(receive_reply(state_->control.get(), kSpawnReplyTimeoutMs, &pidfd));
  if (reply.pid <= 0) return fail_errno("job_spawn_failed", reply.error);
  if (!pidfd) return fail_errno("job_spawn_failed", EBADF);

  // The job's own duplicate lets started_members follow the program even after the caller has
  // dropped its JobChild.
  UniqueFd watched(::fcntl(pidfd.get(), F_DUPFD_CLOEXEC, 0));
  if (!watched) return fail_errno("job_spawn_failed", errno);
  state_->started.emplace_back(reply.pid, std::move(watched));
  JobChild child;
  child.pid_ = reply.pid;
  child.pidfd_ = std::move(pidfd);
  child.input_ = std::move(pipes[0].write);
  // Taken before the thread's captures below, so the watcher gets no output stream and the caller
  // is its only reader.
  if (spec.output == ChildStream::raw_pipe) child.output_ = std::move(pipes[1].read);
  child.events_ = std::make_shared<ChildEventChannel>();
  auto watch = std::make_unique<State::ChildWatch>();
  // The thread borrows this number while the watch owns the descriptor; close joins the thread
  // before it destroys the watch, so the number stays valid.
  int stop_fd = stop.get();
  watch->stop = std::move(stop);
  auto started = NamedThread::start(
      "vornai-child-io",
      [output = std::make_shared<UniqueFd>(std::move(pipes[1].read)),
       error = std::make_shared<UniqueFd>(std::move(pipes[2].read)),
       status_read = std::make_shared<UniqueFd>(std::move(status.read)), stop_fd, events = child.events_]() mutable {
        watch_child(std::move(*output), std::move(*error), std::move(*status_read), stop_fd, *events);
      });
  if (!started) {
    // With no thread to drain its pipes the program could block for ever on a full one, so it is
    // killed.
    child.kill();
    return fail("job_spawn_failed:" + started.error().code);
  }
  watch->thread.emplace(std::move(*started));
  state_->watches.push_back(std::move(watch));
  return child;
}

// Gives the keeper's descendants at the moment of the walk, including processes the started
// programs made themselves, which started_members leaves out.
Result<std::vector<pid_t>> Job::members() const {
  if (!is_open()) return fail("job_closed");
  return descendants_of(state_->keeper);
}

Result<std::vector<pid_t>> Job::started_members() const {
  if (!state_) return fail("job_closed");
  std::lock_guard lock(state_->mutex);
  if (!state_->control) return fail("job_closed");
  // A pidfd turns readable when its process ends, before the keeper can reap it and free the pid.
  std::erase_if(state_->started, [](const auto& started) {
    pollfd item{started.second.get(), POLLIN, 0};
    return ::poll(&item, 1, 0) != 0;
  });
  std::vector<pid_t> running;
  for (const auto& started : state_->started) running.push_back(started.first);
  return running;
}

Result<std::size_t> Job::active_process_count() const { return TRY(members()).size(); }

Result<bool> Job::contains(pid_t pid) const {
  if (!is_open()) return fail("job_closed");
  // The keeper is the root of the group and not a member of it.
  if (pid <= 0 || pid == state_->keeper) return false;
  return is_descendant_of(pid, state_->keeper);
}

// Ends the members through the keeper but leaves the control socket open, so the job can still be
// used, unlike after close.
Result<void> Job::terminate() {
  if (!state_) return fail("job_closed");
  std::lock_guard lock(state_->mutex);
  if (!state_->control) return fail("job_closed");
  keeper::RequestHeader header{keeper::RequestKind::terminate, 0, 0};
  std::string request(reinterpret_cast<const char*>(&header), sizeof header);
  auto sent = send_request(state_->control.get(), request, nullptr, 0);
  if (!sent) return fail("job_terminate_failed:" + std::to_string(EPIPE));
  auto reply = receive_reply(state_->control.get(), kTerminateReplyTimeoutMs, nullptr);
  // Whatever went wrong with the reply is reported as ETIMEDOUT, just as a failed send above is
  // reported as EPIPE; the underlying code is dropped.
  if (!reply) return fail("job_terminate_failed:" + std::to_string(ETIMEDOUT));
  if (reply->error != 0) return fail("job_terminate_failed:" + std::to_string(reply->error));
  return {};
}

// Returns whether the keeper ended in time. The mutex is held throughout, so a spawn waiting for
// it finds the control socket gone and fails; joining under it cannot deadlock, because
// watch_child does not take it.
bool Job::close() {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  if (!state_->control) return state_->closed_cleanly;
  // End of input tells the keeper to kill every member; it ends once it has reaped the last one.
  state_->control.reset();
  bool gone = wait_readable(state_->keeper_pidfd.get(), static_cast<int>(kJobCloseWait.count()));
  if (gone) {
    // Reaps the keeper so that no zombie stays. Done only when it has ended, since this waitid
    // would otherwise block without limit.
    siginfo_t info{};
    ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(state_->keeper_pidfd.get()), &info, WEXITED);
  }
  // With the members gone their pipes are at end of input; the stop only matters after a timed-out wait.
  for (auto& watch : state_->watches) {
    // An eventfd takes an 8-byte integer; adding 1 makes it readable and wakes the watcher's poll.
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(watch->stop.get(), &one, sizeof one);
  }
  for (auto& watch : state_->watches) watch->thread->join();
  state_->watches.clear();
  state_->started.clear();
  state_->closed_cleanly = gone;
  return gone;
}

// Signals through the pidfd, so a reused pid can never be hit. ESRCH means the process is already
// gone and counts as success; its own children are not signalled.
Result<void> JobChild::kill() {
  if (!pidfd_) return fail("job_child_unavailable");
  if (::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0) < 0 && errno != ESRCH)
    return fail("job_kill_failed:" + std::to_string(errno));
  return {};
}

Result<bool> JobChild::has_exited() const {
  if (!pidfd_) return fail("job_child_unavailable");
  pollfd item{pidfd_.get(), POLLIN, 0};
  int n;
  do {
    n = ::poll(&item, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail_errno("job_child_query_failed", errno);
  // A pidfd turns readable once its process has ended, whether or not its parent has reaped it yet.
  return n > 0;
}

Result<bool> JobChild::wait_for_exit(Clock& clock, Clock::TimePoint deadline) const {
  if (!pidfd_) return fail("job_child_unavailable");
  for (;;) {
    // Checked before the deadline, so an exit counts even when the time is already up, and a past
    // deadline still gets one look.
    if (TRY(has_exited())) return true;
    auto now = clock.now();
    if (now >= deadline) return false;
    auto slice = std::min<Clock::Duration>(deadline - now, kChildExitPollSlice);
    // Rounded up, since a rest of 0.3 ms would become 0 and make the loop spin; it becomes 1 ms.
    auto slice_ms = std::chrono::ceil<std::chrono::milliseconds>(slice).count();
    pollfd item{pidfd_.get(), POLLIN, 0};
    int n = ::poll(&item, 1, static_cast<int>(slice_ms));
    if (n < 0 && errno != EINTR) return fail_errno("job_child_query_failed", errno);
    // A manual clock is not moved by the poll: the slice then passes on the caller's clock too.
    if (n == 0 && clock.now() == now) clock.sleep_until(now + slice);
  }
}

}  // namespace vornai_vizez_desktop::platform
