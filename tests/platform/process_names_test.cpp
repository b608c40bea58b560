#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process_table.hpp"
#include "support/temp_folder.hpp"

extern char** environ;

namespace vornai_vizez_desktop::platform {
namespace {

namespace fs = std::filesystem;

// A copy of sleep under the given name, running until the test ends.
class NamedSleeper {
 public:
  NamedSleeper(const fs::path& folder, const std::string& name) : path_(folder / name) {
    fs::copy_file("/bin/sleep", path_);
    std::string program = path_.string();
    char arg[] = "30";
    char* argv[] = {program.data(), arg, nullptr};
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~NamedSleeper() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  pid_t pid_ = -1;
};

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::ranges::find(names, name) != names.end();
}

// Reads the names as user 65534 in a child and tells through its exit code which of `wanted` it saw (bit i).
int names_seen_as_nobody(const std::vector<std::string>& wanted) {
  pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(255);
    auto names = running_process_names();
    if (!names) ::_exit(254);
    int seen = 0;
    for (std::size_t i = 0; i < wanted.size(); ++i)
      if (has(*names, wanted[i])) seen |= 1 << i;
    ::_exit(seen);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RunningProcessNames, NameProcessesByTheirExecutableAndByTheirShortNameWhereTheLinkIsClosed) {
  test_support::TempFolder folder;
  NamedSleeper mixed(folder.path(), "ZoOm.ExE");
  NamedSleeper long_named(folder.path(), "ms-teams-long-client.exe");
  NamedSleeper replaced(folder.path(), "teams");
  fs::remove(replaced.path());  // as an update replaces a running program's file

  auto names = running_process_names();
  ASSERT_TRUE(names) << names.error().code;
  EXPECT_TRUE(has(*names, "ZoOm.ExE"));
  EXPECT_TRUE(has(*names, "ms-teams-long-client.exe")) << "the whole file name, not the 15 bytes of comm";
  EXPECT_TRUE(has(*names, "teams")) << "a removed file still names its process";
  EXPECT_FALSE(has(*names, fs::path(folder.path()).string())) << "names carry no folder";

  if (::geteuid() != 0) GTEST_SKIP() << "another user's view needs root to switch users";
  // Another user may not read these processes' exe links: comm, cut to 15 bytes, names them.
  EXPECT_EQ(names_seen_as_nobody({"ZoOm.ExE", "ms-teams-long-c", "ms-teams-long-client.exe"}), 0b011);
}

}  // namespace
}  // namespace vornai_vizez_desktop::platform
