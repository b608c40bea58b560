#include "host/small_file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/unique_fd.hpp"

namespace vornai_vizez_desktop::host {
namespace {

std::unexpected<std::error_code> error_of(int code) {
  return std::unexpected(std::error_code(code, std::system_category()));
}

}  // namespace

std::expected<std::string, std::error_code> read_small_regular_file(const std::filesystem::path& path,
                                                                    std::size_t limit) {
  // Checking the opened descriptor rather than the path leaves no gap for the entry to be swapped in between.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return error_of(errno);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return error_of(errno);
  if (!S_ISREG(status.st_mode)) return error_of(EINVAL);
  if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > limit) return error_of(EFBIG);

  // One byte past the limit tells a file that grew after the size check.
  std::string content(limit + 1, '\0');
  std::size_t filled = 0;
  while (filled < content.size()) {
    ssize_t n = ::read(fd.get(), content.data() + filled, content.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return error_of(errno);
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled > limit) return error_of(EFBIG);
  content.resize(filled);
  return content;
}

}  // namespace vornai_vizez_desktop::host
