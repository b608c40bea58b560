/*
 * Builds a null-terminated argument array and spawns the program with it, returning without
 * waiting for the child.
 */
#include "platform/program_start.hpp"

#include <spawn.h>
#include <unistd.h>

namespace vornai_vizez_desktop::platform {

Result<void> start_program_outliving_this_one(const std::filesystem::path& program,
                                              const std::vector<std::string>& arguments) {
  std::vector<std::string> texts{program.string()};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers lead into `texts`, which must not change until the spawn returns.
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  // posix_spawn returns the error number itself, so errno is not read.
  if (int failed = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ); failed != 0) {
    return fail("spawn_failed:" + std::to_string(failed));
  }
  return {};
}

}  // namespace vornai_vizez_desktop::platform
