#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/job.hpp"
#include "platform/unique_fd.hpp"

namespace vornai_vizez_desktop::platform {
namespace {

struct ProcessEntry {
  pid_t parent;
  bool zombie;
};

// Parent and state from /proc/PID/stat; false when the process is gone. The name may hold ")" and blanks, so the
// fields are read after its last ")".
bool read_stat(pid_t pid, ProcessEntry& entry) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  char text[1024];
  ssize_t n = ::read(fd.get(), text, sizeof text - 1);
  if (n <= 0) return false;
  text[n] = '\0';
  char* close_paren = std::strrchr(text, ')');
  if (close_paren == nullptr || close_paren[1] == '\0' || close_paren[2] == '\0') return false;
  char state = close_paren[2];
  long parent = 0;
  if (std::sscanf(close_paren + 3, " %ld", &parent) != 1) return false;
  entry = {static_cast<pid_t>(parent), state == 'Z' || state == 'X'};
  return true;
}

using ProcessTable = std::unordered_map<pid_t, ProcessEntry>;

Result<ProcessTable> read_process_table() {
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return fail("job_query_failed:" + std::to_string(errno));
  ProcessTable table;
  while (dirent* item = ::readdir(proc)) {
    pid_t pid = 0;
    const char* name = item->d_name;
    auto [end, ec] = std::from_chars(name, name + std::strlen(name), pid);
    if (ec != std::errc{} || *end != '\0' || pid <= 0) continue;
    ProcessEntry entry;
    if (read_stat(pid, entry)) table.emplace(pid, entry);
  }
  ::closedir(proc);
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
