/*
 * Takes a non-blocking exclusive lock on an existing file, first with flock, then with an
 * open-file-description lock, and hands back the one descriptor that holds both.
 */
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace vornai_vizez_desktop::platform {
namespace {

// These errno values mean a lock conflict, which the caller gets as an empty optional, not as an
// error.
bool held_elsewhere(int error_number) {
  return error_number == EWOULDBLOCK || error_number == EAGAIN || error_number == EACCES;
}

}  // namespace

SystemResult<std::optional<UniqueFd>> lock_entry_file_exclusive(int entry) {
  auto file = reopen_entry(entry, O_RDWR | O_NONBLOCK);
  if (!file) return std::unexpected(file.error());

  if (::flock(file->get(), LOCK_EX | LOCK_NB) != 0) {
    if (held_elsewhere(errno)) return std::optional<UniqueFd>{};
    return std::unexpected(std::error_code(errno, std::system_category()));
  }
  // Open-file-description locks require l_pid to be 0, which the zeroing ensures.
  struct flock whole_file {};
  whole_file.l_type = F_WRLCK;
  whole_file.l_whence = SEEK_SET;
  whole_file.l_start = 0;
  whole_file.l_len = 0;  // to the end, however far the file grows
  if (::fcntl(file->get(), F_OFD_SETLK, &whole_file) != 0) {
    // Returning closes the descriptor, which drops the flock taken above.
    if (held_elsewhere(errno)) return std::optional<UniqueFd>{};
    return std::unexpected(std::error_code(errno, std::system_category()));
  }
  return std::optional<UniqueFd>(std::move(*file));
}

}  // namespace vornai_vizez_desktop::platform
