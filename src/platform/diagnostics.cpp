/*
 * Writes a text to standard error in full, looping over short writes under one lock.
 */
#include "platform/diagnostics.hpp"

#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace vornai_vizez_desktop::platform {

void write_standard_error(std::string_view text) {
  static std::mutex standard_error_lock;
  std::lock_guard lock(standard_error_lock);
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A zero result ends the loop too, as the same write would otherwise repeat for ever.
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

}  // namespace vornai_vizez_desktop::platform
