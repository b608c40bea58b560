/*
 * Tests the per-user objects by which one running instance keeps out a second and can be woken
 * from outside: a private folder, a lock file and a socket file. session_object_folder picks the
 * folder from an environment passed in as a function, so the cases need not change the real one.
 * SessionMutex and AutoResetEvent then take a folder and an object name, and the file under that
 * name is what owners, signallers and other processes share. Failures come back as a code whose
 * tail is a word or an errno value.
 */
#include "platform/single_instance.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::platform {
namespace {

using test_support::TempFolder;
using namespace std::chrono_literals;

// A variable set to an empty value stays distinct from an unset one, which gives nullopt. The
// lookup owns its map, so it does not depend on the caller's.
EnvironmentLookup environment_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

// Runs `body` in a child process and gives its exit status.
template <typename F>
int in_child(F body) {
  // The child leaves through _exit, so neither the destructors of objects copied from the parent
  // nor the test runner's exit handlers run twice. A failed EXPECT in the child would not reach
  // the parent, so `body` reports by its return value, of which 8 bits survive.
  pid_t child = ::fork();
  if (child == 0) ::_exit(body());
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal gives -1, so a crash cannot pass for the 0 that the callers expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SessionObjectFolder, IsAPrivateFolderOfThisUser) {
  TempFolder temp;
  auto private_folder = temp.path() / "runtime";
  auto open_folder = temp.path() / "open";
  auto regular_file = temp.path() / "file";
  ::mkdir(private_folder.c_str(), 0700);
  ::mkdir(open_folder.c_str(), 0700);
  ::chmod(open_folder.c_str(), 0755);
  std::ofstream(regular_file) << "x";
  ::symlink(private_folder.c_str(), (temp.path() / "link").c_str());

  struct Case {
    std::map<std::string, std::string> env;
    std::string expected;  // the folder, or the error
  };
  // A runtime folder that is set but unusable must give an error, not another folder. The link row
  // points at the good private folder and is still refused, so the link itself is judged and not
  // its target.
  const std::vector<Case> cases = {
      {{{"XDG_RUNTIME_DIR", private_folder}}, private_folder},
      {{{"XDG_RUNTIME_DIR", regular_file}}, "session_folder_unavailable:not_a_folder"},
      {{{"XDG_RUNTIME_DIR", open_folder}}, "session_folder_unavailable:open_to_others"},
      {{{"XDG_RUNTIME_DIR", (temp.path() / "link").string()}}, "session_folder_unavailable:not_a_folder"},
      {{{"XDG_RUNTIME_DIR", "relative"}}, "session_folder_unavailable:relative"},
      {{{"XDG_RUNTIME_DIR", (temp.path() / "missing").string()}}, "session_folder_unavailable:2"},
      // Without a runtime folder: a 0700 folder of ours, made once and then found again.
      {{{"TMPDIR", temp.path()}}, temp.path() / ("vornai-vizez-" + std::to_string(::geteuid()))},
      {{{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", temp.path()}},
       temp.path() / ("vornai-vizez-" + std::to_string(::geteuid()))},
      // Someone else's folder at that name (here: one left open to others) is never used.
      {{{"TMPDIR", open_folder}}, ""},
  };
  // This is the name the fallback would choose under TMPDIR=open_folder, made beforehand with mode
  // 0777. The chmod is needed because the umask cuts the mode given to mkdir.
  auto squatted = open_folder / ("vornai-vizez-" + std::to_string(::geteuid()));
  ::mkdir(squatted.c_str(), 0777);
  ::chmod(squatted.c_str(), 0777);
  for (const auto& c : cases) {
    auto folder = session_object_folder(environment_of(c.env));
    std::string got = folder ? folder->string() : folder.error().code;
    // A row without an expected text stands for the open_to_others refusal.
    std::string expected = c.expected.empty() ? "session_folder_unavailable:open_to_others" : c.expected;
    EXPECT_EQ(got, expected) << (c.env.contains("XDG_RUNTIME_DIR") ? c.env.at("XDG_RUNTIME_DIR") : "fallback");
  }
  struct stat info {};
  // The fallback rows above made this folder, so the check has to follow the loop. The mask drops
  // the file type bits and leaves the permissions.
  ASSERT_EQ(::stat((temp.path() / ("vornai-vizez-" + std::to_string(::geteuid()))).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(SessionObjectFolder, NamesItsFilesAfterTheObjects) {
  EXPECT_EQ(session_object_file_name(kSingleInstanceMutexName, ".lock"), "VornAIVizez.Desktop.Singleton.v1.lock");
  EXPECT_EQ(session_object_file_name(kRestoreEventName, ".sock"), "VornAIVizez.Desktop.RestoreMain.v1.sock");
}

TEST(SessionMutex, IsHeldByOneOwnerAtATime) {
  TempFolder folder;
  // acquire() answers on two levels: the outer result fails when the lock file cannot be used,
  // while an empty optional inside a good result means that someone else holds the lock.
  auto first = SessionMutex::acquire(folder.path(), kSingleInstanceMutexName);
  ASSERT_TRUE(first && first->has_value());
  // The lock must hold against a second try in the same process too. A classic fcntl record lock
  // would not do, since it belongs to the process and would be granted again.
  auto second = SessionMutex::acquire(folder.path(), kSingleInstanceMutexName);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->has_value());
  // Another process sees it held too.
  EXPECT_EQ(in_child([&] {
              auto other = SessionMutex::acquire(folder.path(), kSingleInstanceMutexName);
              return other && !other->has_value() ? 0 : 1;
            }),
            0);
  (*first)->close();
  // `first` still exists here, so it is close() that frees the lock, not the end of the object.
  auto third = SessionMutex::acquire(folder.path(), kSingleInstanceMutexName);
  ASSERT_TRUE(third);
  EXPECT_TRUE(third->has_value());
}

TEST(SessionMutex, IsNotInheritedByAProgramTheOwnerStarts) {
  TempFolder folder;
  auto owned = SessionMutex::acquire(folder.path(), kSingleInstanceMutexName);
  ASSERT_TRUE(owned && owned->has_value());
  pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sleep", "sleep", "5", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Until execl runs, the forked child has copies of the owner's descriptors. The pause lets it
  // get that far, or the lock could still be held through a copy when it is taken again.
  std::this_thread::sleep_for(50ms);
  (*owned)->close();
  // The program still runs, yet the lock is free: a restarted instance is not locked out by its predecessor's child.
  auto again = SessionMutex::acquire(folder.path(), kSingleInstanceMutexName);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Checked only after the child is killed and reaped: a failed ASSERT returns at once and would
  // leave it running.
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->has_value());
}

TEST(SessionMutex, FailsWhereNoLockFileCanBeMade) {
  TempFolder folder;
  auto file = folder.path() / "file";
  std::ofstream(file) << "x";
  auto mutex = SessionMutex::acquire(file, kSingleInstanceMutexName);
  ASSERT_FALSE(mutex);
  // 20 is ENOTDIR on Linux: the lock file's path runs through a regular file.
  EXPECT_EQ(mutex.error().code, "session_mutex_unavailable:20");
}

TEST(AutoResetEvent, MergesSignalsAndResetsOnWake) {
  TempFolder folder;
  auto event = AutoResetEvent::create(folder.path(), kRestoreEventName);
  ASSERT_TRUE(event) << event.error().code;
  auto signaller = AutoResetEventSignaller::open(folder.path(), kRestoreEventName);
  ASSERT_TRUE(signaller) << signaller.error().code;
  ASSERT_TRUE(signaller->signal());
  ASSERT_TRUE(signaller->signal());
  ASSERT_TRUE(event->signal());
  auto woke = event->wait();
  ASSERT_TRUE(woke);
  EXPECT_EQ(*woke, AutoResetEvent::Wake::Signalled);

  // All three merged into that one wake: the next wait blocks until stopped, and stays stopped.
  std::atomic<bool> returned = false;
  // wait() runs on its own thread because it should block until stop() is called below.
  std::thread waiter([&] {
    auto result = event->wait();
    EXPECT_TRUE(result && *result == AutoResetEvent::Wake::Stopped);
    returned = true;
  });
  std::this_thread::sleep_for(50ms);
  // EXPECT and not ASSERT: returning here would destroy a joinable std::thread, which ends the
  // whole test program. The same holds in IgnoresSignalsOfAnotherUser.
  EXPECT_FALSE(returned);
  event->stop();
  waiter.join();
  auto after = event->wait();
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, AutoResetEvent::Wake::Stopped);
}

TEST(AutoResetEvent, CannotBeOpenedWithoutAnOwner) {
  TempFolder folder;
  {
    auto event = AutoResetEvent::create(folder.path(), kRestoreEventName);
    ASSERT_TRUE(event);
  }
  // The owner removed its socket file when it closed.
  auto signaller = AutoResetEventSignaller::open(folder.path(), kRestoreEventName);
  ASSERT_FALSE(signaller);
  EXPECT_EQ(signaller.error().code, "session_event_unavailable:2");
}

TEST(AutoResetEvent, ReplacesTheSocketOfAnOwnerThatCrashed) {
  TempFolder folder;
  auto path = folder.path() / session_object_file_name(kRestoreEventName, ".sock");
  // A bound socket whose process ended without removing its file.
  int left = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(left, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(left);
  // The file alone is not an owner: with no socket behind it, opening must fail.
  EXPECT_FALSE(AutoResetEventSignaller::open(folder.path(), kRestoreEventName));

  auto event = AutoResetEvent::create(folder.path(), kRestoreEventName);
  ASSERT_TRUE(event) << event.error().code;
  auto signaller = AutoResetEventSignaller::open(folder.path(), kRestoreEventName);
  // A signal that arrives shows that create() put its own live socket at the path in place of the
  // dead one.
  ASSERT_TRUE(signaller && signaller->signal());
  auto woke = event->wait();
  ASSERT_TRUE(woke);
  EXPECT_EQ(*woke, AutoResetEvent::Wake::Signalled);

  // Anything other than a socket at that name is not ours to remove.
  TempFolder other;
  std::ofstream(other.path() / session_object_file_name(kRestoreEventName, ".sock")) << "data";
  auto refused = AutoResetEvent::create(other.path(), kRestoreEventName);
  ASSERT_FALSE(refused);
  // 17 is EEXIST on Linux: a regular file at the name makes create() fail, where the dead socket
  // above was replaced.
  EXPECT_EQ(refused.error().code, "session_event_unavailable:17");
}

TEST(AutoResetEvent, IgnoresSignalsOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempFolder folder;
  // A folder others may enter, so only the sender check stands between them and the event.
  ::chmod(folder.path().c_str(), 0755);
  auto event = AutoResetEvent::create(folder.path(), kRestoreEventName);
  ASSERT_TRUE(event);
  ::chmod((folder.path() / session_object_file_name(kRestoreEventName, ".sock")).c_str(), 0777);
  ASSERT_EQ(in_child([&] {
              // The group goes first, since the process may no longer change it once it has given
              // up root. Exit code 2 means the switch failed and 1 that the signal could not be
              // sent; the test needs 0, a signal sent without error and then ignored by the owner.
              if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 2;
              auto signaller = AutoResetEventSignaller::open(folder.path(), kRestoreEventName);
              return signaller && signaller->signal() ? 0 : 1;
            }),
            0);
  std::atomic<bool> returned = false;
  std::thread waiter([&] {
    auto result = event->wait();
    EXPECT_TRUE(result && *result == AutoResetEvent::Wake::Stopped);
    returned = true;
  });
  // The foreign signal was sent before the waiter started, so if it counted, wait() would return
  // at once with Signalled, well within this pause.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(returned);
  event->stop();
  waiter.join();
}

}  // namespace
}  // namespace vornai_vizez_desktop::platform
