#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "meeting_bot/local_meeting_bot_session/session_supervisor.hpp"
#include "platform/process_table.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

namespace fs = std::filesystem;

// A child of this process running `program` with `arguments`, killed and reaped at the end together with what it
// started: a grandchild left running holds the test's output open, and ctest waits for it.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::setpgid(pid_, pid_);
    // The exec has happened once /proc names another image than this program's.
    const auto own = platform::read_process_executable(::getpid());
    for (int i = 0; i < 5000; ++i) {
      auto exe = platform::read_process_executable(pid_);
      if (exe && own && *exe != *own) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~Child() {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = 0;
};

pid_t first_child_of(pid_t parent) {
  for (int i = 0; i < 2000; ++i) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      auto status = platform::read_process_status(std::stoi(name));
      if (status && status->parent == parent) return std::stoi(name);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return 0;
}

// The real /proc reader behind the identification rules; only the browser image is the test's.
TEST(BrowserIdentification, ReadsParentImageAndStartOfRealProcesses) {
  const fs::path sleep_image = platform::read_process_executable(Child({"/bin/sleep", "30"}).pid()).value();
  SupervisorWorld supervisor;
  supervisor.accept_browser_executable = [&](const fs::path& path) { return path == sleep_image; };

  const pid_t self = ::getpid();
  Child browser({"/bin/sleep", "30"});
  auto source = identify_browser(supervisor, browser.pid(), self);
  ASSERT_TRUE(source);
  const auto start = process_creation_time(browser.pid());
  ASSERT_TRUE(start);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(*start));
  EXPECT_EQ(*source, "process:" + std::to_string(browser.pid()) + ":" + hex);
  EXPECT_TRUE(is_valid_application_source_id(*source));

  EXPECT_FALSE(identify_browser(supervisor, self, self)) << "the worker itself";
  EXPECT_FALSE(identify_browser(supervisor, 0, self)) << "no browser";
  EXPECT_FALSE(identify_browser(supervisor, browser.pid(), ::getppid())) << "a browser that is not the worker's child";

  // A grandchild under a shell: the shell is no keeper, it runs another image than the worker.
  Child shell({"/bin/sh", "-c", "/bin/sleep 30; true"});
  const pid_t grandchild = first_child_of(shell.pid());
  ASSERT_NE(grandchild, 0);
  EXPECT_FALSE(identify_browser(supervisor, grandchild, self));

  supervisor.accept_browser_executable = [](const fs::path&) { return false; };
  EXPECT_FALSE(identify_browser(supervisor, browser.pid(), self)) << "an image that is not the browser";
}

TEST(BrowserIdentification, FormatsTheSourceIdFromAKnownStart) {
  EXPECT_EQ(format_application_source_id(4321, 0x1a2b3c), "process:4321:1a2b3c");
  EXPECT_EQ(format_application_source_id(1, std::numeric_limits<std::uint64_t>::max()), "process:1:ffffffffffffffff");
  EXPECT_EQ(format_application_source_id(4321, 0), std::nullopt);
  EXPECT_FALSE(process_creation_time(0));
}

}  // namespace
}  // namespace vornai_vizez_desktop::meeting_bot
