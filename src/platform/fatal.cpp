#include "platform/fatal.hpp"

#include <unistd.h>

#include <string>

namespace vornai_vizez_desktop::platform {

void fatal_error(std::string_view message) {
  std::string line(message);
  line.push_back('\n');
  // One write and _exit: no destructor or atexit handler may run on a state that is known to be broken.
  std::size_t written = 0;
  while (written < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::_exit(kFatalExitCode);
}

}  // namespace vornai_vizez_desktop::platform
