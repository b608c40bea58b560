#include "platform/job_keeper.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace vornai_vizez_desktop::platform::keeper {
namespace {

// The keeper's fixed descriptors: stdio is /dev/null, so it never holds the host's terminal or pipes open.
constexpr int kControlFd = 3;
constexpr int kSignalFd = 4;
constexpr int kWatchLimit = 256;

// Static storage only: the keeper must not allocate (the host's allocator lock may have been held at fork).
alignas(8) char g_request[sizeof(RequestHeader) + kRequestLimit];
char* g_pointers[kStringLimit + 2];
char g_children_text[64 * 1024];

struct Watched {
  pid_t pid;
  int status_fd;
};
Watched g_watched[kWatchLimit];
int g_watched_count = 0;

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

void write_all(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
}

long monotonic_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1'000'000;
}

void drain_signal_fd() {
  signalfd_siginfo info[8];
  while (::read(kSignalFd, info, sizeof info) > 0) {
  }
}

// Reaps every ended child; a child started by a request gets its wait status written to its status pipe.
void reap() {
  for (;;) {
    int status = 0;
    pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    for (int i = 0; i < g_watched_count; ++i) {
      if (g_watched[i].pid != pid) continue;
      write_all(g_watched[i].status_fd, &status, sizeof status);
      ::close(g_watched[i].status_fd);
      g_watched[i] = g_watched[--g_watched_count];
      break;
    }
  }
}

bool has_children() {
  errno = 0;
  siginfo_t info{};
  // WNOWAIT leaves a zombie for `reap`; ECHILD is the only proof that no child is left.
  return !(::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD);
}

// Sends SIGKILL to every direct child. As the keeper is their only reaper and does not reap here, no pid of the
// list can have been reused. Orphans of killed members are re-parented to the keeper and found in the next round.
void kill_direct_children() {
  char path[64] = "/proc/self/task/";
  char* end = path + std::strlen(path);
  pid_t self = ::getpid();
  char digits[16];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + self % 10);
    self /= 10;
  } while (self > 0);
  while (count > 0) *end++ = digits[--count];
  std::memcpy(end, "/children", sizeof "/children");

  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  size_t used = 0;
  for (;;) {
    ssize_t n = ::read(fd, g_children_text + used, sizeof g_children_text - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    used += static_cast<size_t>(n);
    if (used == sizeof g_children_text - 1) break;
  }
  ::close(fd);
  pid_t pid = 0;
  for (size_t i = 0; i <= used; ++i) {
    char c = i < used ? g_children_text[i] : ' ';
    if (c >= '0' && c <= '9') {
      pid = pid * 10 + (c - '0');
    } else if (pid > 0) {
      ::kill(pid, SIGKILL);
      pid = 0;
    }
  }
}

// Kills members until none is left, or until the deadline (a negative deadline waits for good).
void kill_all_members(long deadline_ms) {
  for (;;) {
    kill_direct_children();
    reap();
    if (!has_children()) return;
    if (deadline_ms >= 0 && monotonic_ms() >= deadline_ms) return;
    pollfd wait_for_child{kSignalFd, POLLIN, 0};
    ::poll(&wait_for_child, 1, 5);
    drain_signal_fd();
  }
}

[[noreturn]] void shut_down() {
  kill_all_members(-1);
  ::_exit(0);
}

void send_reply(Reply reply, int pidfd) {
  msghdr message{};
  iovec part{&reply, sizeof reply};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  if (pidfd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &pidfd, sizeof(int));
  }
  while (::sendmsg(kControlFd, &message, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

[[noreturn]] void exec_child(char* program, char** argv, char** envp, const char* cwd, const int* fds, int error_fd,
                             pid_t keeper) {
  for (int target = 0; target < 3; ++target) {
    if (::dup2(fds[target], target) < 0) {
      int error = errno;
      write_all(error_fd, &error, sizeof error);
      ::_exit(127);
    }
  }
  // Only fds 0-2 survive exec; the error pipe is close-on-exec already and stays usable until then.
  ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
  // The raw call: glibc's sigaction refuses its own reserved signals 32 and 33, which an ignoring parent of the
  // host may have left ignored.
  struct {
    void* handler;
    unsigned long flags;
    void* restorer;
    unsigned long mask;
  } default_action{};
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    ::syscall(SYS_rt_sigaction, signal_number, &default_action, nullptr, sizeof default_action.mask);
  sigset_t empty;
  ::sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  // A last line of defence should the keeper itself be killed with SIGKILL.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != keeper) ::_exit(127);
  if (cwd[0] != '\0' && ::chdir(cwd) < 0) {
    int error = errno;
    write_all(error_fd, &error, sizeof error);
    ::_exit(127);
  }
  ::execve(program, argv, envp);
  int error = errno;
  write_all(error_fd, &error, sizeof error);
  ::_exit(127);
}

// The next NUL-ended string of the request; nullptr when the request ends too early.
char* next_string(char*& cursor, char* end) {
  char* start = cursor;
  while (cursor < end && *cursor != '\0') ++cursor;
  if (cursor == end) return nullptr;
  ++cursor;
  return start;
}

Reply spawn(size_t size, const int* fds, int* pidfd_out) {
  RequestHeader header;
  std::memcpy(&header, g_request, sizeof header);
  if (header.argc == 0 || header.argc + header.envc + 2 > kStringLimit + 2) return {-1, E2BIG};
  if (g_watched_count == kWatchLimit) return {-1, EAGAIN};
  char* cursor = g_request + sizeof header;
  char* end = g_request + size;
  char* program = next_string(cursor, end);
  char** argv = g_pointers;
  for (std::uint32_t i = 0; i < header.argc; ++i)
    if ((argv[i] = next_string(cursor, end)) == nullptr) return {-1, EINVAL};
  argv[header.argc] = nullptr;
  char** envp = argv + header.argc + 1;
  for (std::uint32_t i = 0; i < header.envc; ++i)
    if ((envp[i] = next_string(cursor, end)) == nullptr) return {-1, EINVAL};
  envp[header.envc] = nullptr;
  char* cwd = next_string(cursor, end);
  if (program == nullptr || cwd == nullptr) return {-1, EINVAL};

  int error_pipe[2];
  if (::pipe2(error_pipe, O_CLOEXEC) < 0) return {-1, errno};
  pid_t keeper = ::getpid();
  pid_t pid = ::fork();
  if (pid < 0) {
    int error = errno;
    close_quietly(error_pipe[0]);
    close_quietly(error_pipe[1]);
    return {-1, error};
  }
  if (pid == 0) exec_child(program, argv, envp, cwd, fds, error_pipe[1], keeper);
  ::close(error_pipe[1]);
  int exec_error = 0;
  ssize_t n;
  do {
    n = ::read(error_pipe[0], &exec_error, sizeof exec_error);
  } while (n < 0 && errno == EINTR);
  ::close(error_pipe[0]);
  if (n > 0) {
    // The child ends at once; reap it here so it never reaches the status pipe.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return {-1, exec_error != 0 ? exec_error : EIO};
  }
  // The keeper reaps only in its own loop, so the pid cannot have been reused before the pidfd exists.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    int error = errno;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return {-1, error};
  }
  g_watched[g_watched_count++] = {pid, fds[3]};
  *pidfd_out = pidfd;
  return {pid, 0};
}

void handle_request() {
  int fds[kSpawnFdCount] = {-1, -1, -1, -1};
  msghdr message{};
  iovec part{g_request, sizeof g_request};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof fds)];
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t size = ::recvmsg(kControlFd, &message, MSG_CMSG_CLOEXEC);
  if (size < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (size <= 0) shut_down();  // end of input: the job was closed or the host died
  int fd_count = 0;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    int received = static_cast<int>((header->cmsg_len - CMSG_LEN(0)) / sizeof(int));
    for (int i = 0; i < received; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
      if (fd_count < kSpawnFdCount) fds[fd_count++] = fd;
      else ::close(fd);
    }
  }
  RequestHeader header{};
  if (static_cast<size_t>(size) >= sizeof header) std::memcpy(&header, g_request, sizeof header);
  Reply reply{-1, EINVAL};
  int pidfd = -1;
  if (header.kind == RequestKind::terminate) {
    kill_all_members(monotonic_ms() + 2000);
    reply = {0, has_children() ? ETIMEDOUT : 0};
  } else if (header.kind == RequestKind::spawn && fd_count == kSpawnFdCount &&
             (message.msg_flags & MSG_TRUNC) == 0) {
    reply = spawn(static_cast<size_t>(size), fds, &pidfd);
  }
  bool status_fd_kept = reply.pid > 0 && header.kind == RequestKind::spawn;
  for (int i = 0; i < fd_count; ++i)
    if (!(i == 3 && status_fd_kept)) close_quietly(fds[i]);
  send_reply(reply, pidfd);
  close_quietly(pidfd);
}

}  // namespace

void run_keeper(int control_fd) {
  ::setsid();  // Ctrl-C in a terminal reaches the host, which stops the job in order
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // Moved out of the way first, so no dup2 below lands on one of them.
  int control = ::fcntl(control_fd, F_DUPFD_CLOEXEC, 16);
  int opened = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  int null_fd = opened < 0 ? -1 : ::fcntl(opened, F_DUPFD_CLOEXEC, 16);
  if (control < 0 || null_fd < 0 || ::dup2(control, kControlFd) < 0) ::_exit(1);
  for (int target = 0; target < 3; ++target) ::dup2(null_fd, target);
  // Every descriptor of the host goes, control sockets of other jobs above all: an inherited copy would keep
  // that job's end of input from arriving when the host dies.
  ::syscall(SYS_close_range, 4U, ~0U, 0U);

  sigset_t handled;
  ::sigemptyset(&handled);
  for (int signal_number : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) ::sigaddset(&handled, signal_number);
  ::sigprocmask(SIG_BLOCK, &handled, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  int made = ::signalfd(-1, &handled, SFD_NONBLOCK | SFD_CLOEXEC);
  if (made < 0) ::_exit(1);
  if (made != kSignalFd) {
    if (::dup3(made, kSignalFd, O_CLOEXEC) < 0) ::_exit(1);
    ::close(made);
  }

  for (;;) {
    pollfd watched[2] = {{kControlFd, POLLIN, 0}, {kSignalFd, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) continue;
    if (watched[1].revents & POLLIN) {
      signalfd_siginfo info[8];
      ssize_t n;
      while ((n = ::read(kSignalFd, info, sizeof info)) > 0) {
        for (size_t i = 0; i < static_cast<size_t>(n) / sizeof info[0]; ++i)
          if (info[i].ssi_signo != SIGCHLD) shut_down();
      }
      reap();
    }
    if (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) handle_request();
  }
}

}  // namespace vornai_vizez_desktop::platform::keeper
