/*
 * Fills a buffer by calling getrandom until no byte is left; an empty span succeeds without a
 * call.
 */
#include "platform/random_bytes.hpp"

#include <sys/random.h>

#include <cerrno>
#include <string>

namespace vornai_vizez_desktop::platform {

Result<void> fill_random_bytes(std::span<std::byte> bytes) {
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    auto got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail("random_unavailable:" + std::to_string(errno));
    }
    // After 256 of 300 bytes, the next call asks for 44 at offset 256.
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace vornai_vizez_desktop::platform
