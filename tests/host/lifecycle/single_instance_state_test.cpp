/*
 * Checks how launches that share a runtime folder settle which of them is the first instance. Each
 * test hands the guard a temporary folder as XDG_RUNTIME_DIR, so its lock and event stay apart
 * from those of other tests and of a real session. A null result means that this launch has to
 * end, and the error stream tells a quiet end from a failed start. The manual clock records how
 * long a launch waited between its attempts.
 */
#include "host/lifecycle/single_instance_state.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>

#include "host/lifecycle/lifecycle_host.hpp"
#include "platform/testing/manual_clock.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::host {
namespace {

using namespace std::chrono_literals;
using testing::LifecycleHost;
using test_support::TempFolder;

// Every name but XDG_RUNTIME_DIR is reported as unset, so the real environment cannot leak into a
// test. The folder is captured by value and stays valid after the argument is gone.
platform::EnvironmentLookup runtime_folder(const std::filesystem::path& folder) {
  return [folder](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_RUNTIME_DIR") return folder.string();
    return std::nullopt;
  };
}

TEST(SingleInstance, ASecondLaunchRestoresTheFirstInstancesMain) {
  TempFolder folder;
  platform::ManualClock clock;
  std::ostringstream errors;
  auto first = run_single_instance_guard(clock, errors, runtime_folder(folder.path()));
  ASSERT_NE(first, nullptr);
  LifecycleHost host;
  host.on_loop([&] { open_main_window_restore_gate(host.app); });
  ASSERT_TRUE(first->start_restore_waiter(host.app));

  // The second launch signals at its first attempt and ends.
  auto second = run_single_instance_guard(clock, errors, runtime_folder(folder.path()));
  EXPECT_EQ(second, nullptr);
  // Time still at its start value shows that no wait came before the signal; the launch that gives
  // up in the next test leaves the clock at 775 ms.
  EXPECT_EQ(clock.now(), platform::Clock::TimePoint{});
  EXPECT_EQ(errors.str(), "");
  // The waiter posts the restore to the loop.
  for (int i = 0; i < 500 && host.count("focus main") == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(host.count("focus main"), 1u);

  // After the shutdown the lock and the event are gone: the next launch is a first instance again.
  first->shutdown();
  // A repeated shutdown has to be harmless, and once it is done a waiter can no longer be started.
  first->shutdown();
  EXPECT_FALSE(first->start_restore_waiter(host.app));
  auto next = run_single_instance_guard(clock, errors, runtime_folder(folder.path()));
  EXPECT_NE(next, nullptr);
  EXPECT_EQ(errors.str(), "");
}

TEST(SingleInstance, ASecondLaunchGivesUpAfterSixAttemptsWhenTheHolderHasNoEvent) {
  TempFolder folder;
  auto lock_path = folder.path() / platform::session_object_file_name(platform::kSingleInstanceMutexName, ".lock");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    // The child locks the same file name that the guard derives, but it creates no event, so the
    // second launch finds a holder it cannot signal.
    int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
    ::flock(fd, LOCK_EX);
    char byte = 1;
    (void)::write(ready[1], &byte, 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  // This read blocks until the child has written its byte, which it does after flock. Without it
  // the launch below could take the lock before the child does.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  platform::ManualClock clock;
  std::ostringstream errors;
  auto second = run_single_instance_guard(clock, errors, runtime_folder(folder.path()));
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(errors.str(), "");
  // The waits add up on the manual clock only, so the 775 ms cost the test no real time.
  EXPECT_EQ(clock.now() - platform::Clock::TimePoint{}, 775ms);
}

TEST(SingleInstance, ObjectsThatCannotBeMadeEndStartUpWithTheFailureLine) {
  TempFolder folder;
  auto file = folder.path() / "runtime";
  // A regular file stands where the folder should be, so nothing can be created beneath it.
  std::ofstream(file) << "not a folder";
  platform::ManualClock clock;
  std::ostringstream errors;
  EXPECT_EQ(run_single_instance_guard(clock, errors, runtime_folder(file)), nullptr);
  EXPECT_EQ(errors.str(), "vornai_startup_failure=single_instance_unavailable\n");
}

TEST(SingleInstance, ShutdownEndsAWaiterThatIsWaiting) {
  TempFolder folder;
  platform::ManualClock clock;
  std::ostringstream errors;
  auto first = run_single_instance_guard(clock, errors, runtime_folder(folder.path()));
  ASSERT_NE(first, nullptr);
  LifecycleHost host;
  ASSERT_TRUE(first->start_restore_waiter(host.app));
  // Starting the waiter again while one exists also has to answer true.
  ASSERT_TRUE(first->start_restore_waiter(host.app));
  first.reset();  // destroying the state shuts it down and joins the waiter
  // An empty log shows that a waiter ended by shutdown does not restore the window on its way out.
  EXPECT_TRUE(host.window_log().empty());
}

}  // namespace
}  // namespace vornai_vizez_desktop::host
