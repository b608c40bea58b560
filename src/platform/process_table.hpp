#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/unique_fd.hpp"

namespace vornai_vizez_desktop::platform {

// What /proc/PID/stat says of a process.
struct ProcessStatus {
  pid_t parent = 0;
  // The state letter: 'R', 'S', 'Z', ...
  char state = '?';
  // Clock ticks after boot at which the process started (field 22); comparable between processes.
  std::uint64_t start_time = 0;

  bool ended() const { return state == 'Z' || state == 'X'; }
};

// Fails with "process_status_unavailable" when the process is gone or its entry cannot be read.
Result<ProcessStatus> read_process_status(pid_t pid);
// The status of the calling process itself.
Result<ProcessStatus> read_own_process_status();

// The text of /proc/PID/exe: the path the process's image was started from. Fails with
// "process_executable_unavailable" when it cannot be read, is not absolute, or names a deleted file.
Result<std::filesystem::path> read_process_executable(pid_t pid);

// The executable name of every running process: the last component of /proc/PID/exe, or /proc/PID/comm (the first
// 15 bytes of the name) where the link cannot be read, as for another user's process. Processes that vanish or
// cannot be read at all are left out. Fails with "process_list_unavailable:<errno>" only when /proc cannot be
// listed.
Result<std::vector<std::string>> running_process_names();

// The parent the kernel names now (getppid), for a check that the parent was not replaced meanwhile.
pid_t current_parent_process_id();

// A handle that stays on this very process, so a reused pid is never mistaken for it. Fails with
// "process_handle_unavailable:<errno>".
Result<UniqueFd> open_process_handle(pid_t pid);
// Whether the process behind a handle has ended; fails with "process_query_failed:<errno>".
Result<bool> process_handle_exited(int handle);

}  // namespace vornai_vizez_desktop::platform
