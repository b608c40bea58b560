#include "platform/process_table.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/job.hpp"
#include "platform/unique_fd.hpp"

namespace vornai_vizez_desktop::platform {
namespace {

// The name field may hold ")" and blanks, so the fields are read after its last ")": state (3), parent (4), and
// the start time (22), nineteen fields after the state.
Result<ProcessStatus> read_status_file(const std::string& path) {
  auto unavailable = [] { return fail("process_status_unavailable"); };
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return unavailable();
  char text[1024];
  ssize_t n = ::read(fd.get(), text, sizeof text - 1);
  if (n <= 0) return unavailable();
  text[n] = '\0';
  char* close_paren = std::strrchr(text, ')');
  if (close_paren == nullptr || close_paren[1] != ' ' || close_paren[2] == '\0') return unavailable();
  ProcessStatus status;
  status.state = close_paren[2];
  long parent = 0;
  unsigned long long start_time = 0;
  // After the state: ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime cutime cstime
  // priority nice num_threads itrealvalue starttime.
  if (std::sscanf(close_paren + 3, " %ld" " %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s" " %llu",
                  &parent, &start_time) != 2)
    return unavailable();
  status.parent = static_cast<pid_t>(parent);
  status.start_time = start_time;
  return status;
}


struct ProcessEntry {
  pid_t parent;
  bool zombie;
};

// Parent and state of one process; false when the process is gone.
bool read_stat(pid_t pid, ProcessEntry& entry) {
  auto status = read_process_status(pid);
  if (!status) return false;
  entry = {status->parent, status->ended()};
  return true;
}

using ProcessTable = std::unordered_map<pid_t, ProcessEntry>;

// The pids /proc lists now, or the errno of opening it.
std::expected<std::vector<pid_t>, int> listed_process_ids() {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return std::unexpected(errno);
  std::vector<pid_t> pids;
  while (dirent* item = ::readdir(proc)) {
    pid_t pid = 0;
    const char* name = item->d_name;
    auto [end, ec] = std::from_chars(name, name + std::strlen(name), pid);
    if (ec == std::errc{} && *end == '\0' && pid > 0) pids.push_back(pid);
  }
  ::closedir(proc);
  return pids;
}

Result<ProcessTable> read_process_table() {
  auto pids = listed_process_ids();
  if (!pids) return fail("job_query_failed:" + std::to_string(pids.error()));
  ProcessTable table;
  for (pid_t pid : *pids) {
    ProcessEntry entry;
    if (read_stat(pid, entry)) table.emplace(pid, entry);
  }
  return table;
}

// True when a process's parent ended while the table was read, so the process may have been re-parented
// without the table showing it.
bool has_missing_parent(const ProcessTable& table) {
  for (const auto& [pid, entry] : table)
    if (entry.parent > 1 && !table.contains(entry.parent) && !entry.zombie) return true;
  return false;
}

Result<ProcessTable> read_settled_process_table() {
  ProcessTable table = TRY(read_process_table());
  for (int attempt = 0; attempt < 4 && has_missing_parent(table); ++attempt) table = TRY(read_process_table());
  return table;
}

bool below(const ProcessTable& table, pid_t pid, pid_t ancestor) {
  for (int depth = 0; depth < 4096; ++depth) {
    auto found = table.find(pid);
    if (found == table.end()) return false;
    if (found->second.parent == ancestor) return true;
    pid = found->second.parent;
  }
  return false;
}

}  // namespace

Result<ProcessStatus> read_process_status(pid_t pid) {
  return read_status_file("/proc/" + std::to_string(pid) + "/stat");
}

Result<ProcessStatus> read_own_process_status() { return read_status_file("/proc/self/stat"); }

Result<std::filesystem::path> read_process_executable(pid_t pid) {
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::string buffer(4096, '\0');
  ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
  // An image replaced or removed while it runs reads with " (deleted)" and names no file any more.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return fail("process_executable_unavailable");
  buffer.resize(static_cast<std::size_t>(length));
  if (buffer.front() != '/' || buffer.ends_with(" (deleted)")) return fail("process_executable_unavailable");
  return std::filesystem::path(buffer);
}

namespace {

std::optional<std::string> read_process_name(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  char target[4096];
  ssize_t length = ::readlink((base + "/exe").c_str(), target, sizeof target);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof target) {
    std::string_view path(target, static_cast<std::size_t>(length));
    // A program whose file was replaced while it runs (an update) is still that program.
    if (path.ends_with(" (deleted)")) path.remove_suffix(10);
    auto slash = path.rfind('/');
    if (slash != std::string_view::npos && slash + 1 < path.size()) return std::string(path.substr(slash + 1));
  }
  UniqueFd fd(::open((base + "/comm").c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  char comm[64];
  ssize_t n = ::read(fd.get(), comm, sizeof comm);
  if (n <= 0) return std::nullopt;
  std::string name(comm, static_cast<std::size_t>(n));
  if (name.ends_with('\n')) name.pop_back();
  return name;
}

}  // namespace

Result<std::vector<std::string>> running_process_names() {
  auto pids = listed_process_ids();
  if (!pids) return fail("process_list_unavailable:" + std::to_string(pids.error()));
  std::vector<std::string> names;
  for (pid_t pid : *pids)
    if (auto found = read_process_name(pid)) names.push_back(std::move(*found));
  return names;
}

pid_t current_parent_process_id() { return ::getppid(); }

Result<UniqueFd> open_process_handle(pid_t pid) {
  if (pid <= 0) return fail("process_handle_unavailable:" + std::to_string(ESRCH));
  UniqueFd handle(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!handle) return fail("process_handle_unavailable:" + std::to_string(errno));
  return handle;
}

Result<bool> process_handle_exited(int handle) {
  pollfd item{handle, POLLIN, 0};
  int n;
  do {
    n = ::poll(&item, 1, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail("process_query_failed:" + std::to_string(errno));
  // A pidfd turns readable once its process has ended, reaped or not.
  return n > 0;
}

Result<std::vector<pid_t>> descendants_of(pid_t ancestor) {
  ProcessTable table = TRY(read_settled_process_table());
  std::vector<pid_t> found;
  for (const auto& [pid, entry] : table)
    if (!entry.zombie && below(table, pid, ancestor)) found.push_back(pid);
  return found;
}

Result<bool> is_descendant_of(pid_t pid, pid_t ancestor) {
  ProcessTable table = TRY(read_settled_process_table());
  auto found = table.find(pid);
  return found != table.end() && !found->second.zombie && below(table, pid, ancestor);
}

}  // namespace vornai_vizez_desktop::platform
