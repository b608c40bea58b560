#include "platform/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace vornai_vizez_desktop::platform {

SystemResult<std::vector<std::string>> list_folder_names(int folder) {
  // An O_PATH handle cannot be read; "." opened relative to it is the same folder, opened for reading.
  UniqueFd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!readable) return std::unexpected(std::error_code(errno, std::system_category()));
  std::unique_ptr<DIR, int (*)(DIR*)> stream(::fdopendir(readable.get()), ::closedir);
  if (!stream) return std::unexpected(std::error_code(errno, std::system_category()));
  readable.release();  // closedir closes it

  std::vector<std::string> names;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(stream.get());
    if (entry == nullptr) {
      if (errno != 0) return std::unexpected(std::error_code(errno, std::system_category()));
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  return names;
}

}  // namespace vornai_vizez_desktop::platform
