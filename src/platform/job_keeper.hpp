#pragma once

#include <cstdint>

// The keeper process of a job and the messages on its control socket. Internal to the job's implementation.
namespace vornai_vizez_desktop::platform::keeper {

enum class RequestKind : std::uint32_t { spawn = 1, terminate = 2 };

// A spawn request is this header followed by NUL-ended strings: the program, `argc` arguments (argv[0] first),
// `envc` environment entries and the working directory (possibly empty). It carries four descriptors: the
// child's stdin, stdout, stderr and the writing end of the pipe that receives the child's wait status.
struct RequestHeader {
  RequestKind kind;
  std::uint32_t argc;
  std::uint32_t envc;
};

// The answer to a spawn (with the child's pidfd when pid > 0) or to a terminate (pid 0).
struct Reply {
  std::int32_t pid;
  std::int32_t error;
};

// Largest spawn request: argument and environment texts together.
inline constexpr std::uint32_t kRequestLimit = 256 * 1024;
inline constexpr std::uint32_t kStringLimit = 8192;
inline constexpr int kSpawnFdCount = 4;

// The body of the forked keeper. Runs in the child of a fork() of a possibly multi-threaded host, so it makes only
// async-signal-safe calls (no allocation, no locks) until it ends with _exit.
[[noreturn]] void run_keeper(int control_fd);

}  // namespace vornai_vizez_desktop::platform::keeper
