#include "platform/executable_path.hpp"

#include <unistd.h>

#include <string>

namespace vornai_vizez_desktop::platform {

Result<std::filesystem::path> current_executable_path() {
  std::string buffer(4096, '\0');
  ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // A deleted executable (replaced by an update while running) reads with " (deleted)" and names no file.
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return fail("executable_path_unavailable");
  buffer.resize(static_cast<std::size_t>(length));
  if (buffer.ends_with(" (deleted)") || buffer.front() != '/') return fail("executable_path_unavailable");
  return std::filesystem::path(buffer);
}

}  // namespace vornai_vizez_desktop::platform
