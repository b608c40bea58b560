/*
 * Checks that a storage change can tell whether a recording is in progress, by locking the lock
 * file of every session under cache/capture. Layouts are built in a fresh DataRoot, and
 * lock_recording_sessions either returns the held locks, an "active" refusal or an "unavailable"
 * one. Locks held by others come from LockHolder, a forked process, because some lock kinds do not
 * conflict within a single process. Locks last as long as the returned object, so the order in
 * which holders and results end matters.
 */
#include "sidecar/storage_location/recording_session_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/file_tree.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::sidecar {
namespace {

namespace fs = std::filesystem;
using test_support::make_fifo;
using test_support::make_file;

struct DataRoot {
  test_support::TempFolder temp;
  fs::path base = fs::canonical(temp.path());
  fs::path data = base / "data";
  fs::path capture = data / "cache" / "capture";
  DataRoot() { fs::create_directory(data); }

  // Returns the lock file's path even when it creates none, so that a case can put a folder, a
  // link or a FIFO in its place.
  fs::path add_session(const std::string& name, bool with_lock_file = true) {
    fs::create_directories(capture / name);
    if (with_lock_file) make_file(capture / name / ".recovery-session.lock", "");
    return capture / name / ".recovery-session.lock";
  }
};

// The number counts lock files held, not sessions: a session without a lock file adds nothing.
std::string outcome(const Result<RecordingSessionLocks>& locks) {
  return locks ? "locked " + std::to_string(locks->files.size()) : locks.error().code;
}

// On Linux flock locks and record locks do not see each other on a local file, while lockf and OFD
// locks are both record locks and do conflict. Holding off every kind therefore takes one lock of
// each family.
enum class LockKind { Flock, Lockf, Ofd };

// Each branch asks without waiting, so a held lock gives false at once. The record locks are
// exclusive and need a descriptor open for writing.
bool take_lock(int fd, LockKind kind) {
  switch (kind) {
    case LockKind::Flock:
      return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    case LockKind::Lockf:
      return ::lockf(fd, F_TLOCK, 0) == 0;
    case LockKind::Ofd: {
      // Zeroed because a length of 0 means up to the end of the file however far it grows, and OFD
      // locks require l_pid to be 0.
      struct flock whole {};
      whole.l_type = F_WRLCK;
      whole.l_whence = SEEK_SET;
      return ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
    }
  }
  return false;
}

// Another process holding one kind of lock on a file, as the local core holds a recording's lock file, until
// it is told to end.
class LockHolder {
 public:
  LockHolder(const fs::path& file, LockKind kind) {
    // The child reports over this pipe whether it got the lock, so the constructor returns only
    // once the lock is held or has failed.
    int ready[2];
    // Nothing is written to this pipe. The child waits for its end of file, which comes when the
    // last write end is closed; that is why the child first closes its own copy.
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      int fd = ::open(file.c_str(), O_RDWR);
      char taken = fd >= 0 && take_lock(fd, kind) ? '1' : '0';
      (void)!::write(ready[1], &taken, 1);
      (void)!::read(release[0], &taken, 1);  // returns once the test closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char taken = '0';
    // If the child dies before reporting, the read gives 0 bytes, since the parent has closed its
    // own write end, and the holder counts as not locked.
    locked_ = ::read(ready[0], &taken, 1) == 1 && taken == '1';
    ::close(ready[0]);
    release_ = release[1];
  }
  // A copy would close the same descriptor and wait for the same process a second time.
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() { end(); }

  bool locked() const { return locked_; }
  // Closing the pipe lets the child exit, and waiting for it ensures that its locks are gone on
  // return. The order matters: waiting first would never finish. A second call does nothing.
  void end() {
    if (pid_ <= 0) return;
    ::close(release_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

// Whether a fresh open of the file can take each kind of lock now (released again at once).
bool lockable(const fs::path& file, LockKind kind) {
  // Meant for flock and OFD locks: they belong to the open file and not to the process, so a fresh
  // open conflicts even with locks this process holds elsewhere.
  int fd = ::open(file.c_str(), O_RDWR);
  bool taken = fd >= 0 && take_lock(fd, kind);
  if (fd >= 0) ::close(fd);
  return taken;
}

TEST(StorageRecordingLock, PassesWhereNoRecordingCanBe) {
  struct Case {
    std::string name;
    std::function<void(DataRoot&)> lay_out;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no cache", [](DataRoot&) {}, "locked 0"},
      {"no capture folder", [](DataRoot& r) { fs::create_directories(r.data / "cache"); }, "locked 0"},
      {"an empty capture folder", [](DataRoot& r) { fs::create_directories(r.capture); }, "locked 0"},
      {"sessions without lock files", [](DataRoot& r) {
         r.add_session("one", false);
         r.add_session("two", false);
       }, "locked 0"},
      {"free lock files, one of a single byte", [](DataRoot& r) {
         r.add_session("one");
         // One byte is the largest size accepted; two bytes are refused in the next test.
         make_file(r.add_session("two"), "1");
         r.add_session("three", false);
       }, "locked 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataRoot root;
    c.lay_out(root);
    EXPECT_EQ(outcome(lock_recording_sessions(root.data)), c.expected);
  }
}

// Runs under `timeout 5` as well: a FIFO opened for writing would wait for a reader for good.
TEST(StorageRecordingLock, RefusesWhatItCannotExamine) {
  // Anything unexpected counts as an unknown state and refuses the change, even beside a proper
  // session, instead of being passed over as if no recording were there.
  const std::string unavailable = "storage_change_recording_state_unavailable";
  struct Case {
    std::string name;
    std::function<void(DataRoot&)> lay_out;
  };
  const std::vector<Case> cases = {
      {"a plain file in the capture folder", [](DataRoot& r) {
         r.add_session("one");
         make_file(r.capture / "stray", "x");
       }},
      {"a link in the capture folder", [](DataRoot& r) {
         fs::create_directories(r.base / "elsewhere");
         fs::create_directories(r.capture);
         fs::create_directory_symlink(r.base / "elsewhere", r.capture / "session");
       }},
      {"a capture folder that is a link", [](DataRoot& r) {
         fs::create_directories(r.base / "elsewhere" / "session");
         fs::create_directories(r.data / "cache");
         fs::create_directory_symlink(r.base / "elsewhere", r.capture);
       }},
      {"a capture folder that is a file", [](DataRoot& r) {
         fs::create_directories(r.data / "cache");
         make_file(r.capture, "x");
       }},
      {"a lock file of two bytes", [](DataRoot& r) { make_file(r.add_session("one"), "12"); }},
      {"a lock file that is a folder", [](DataRoot& r) {
         fs::create_directories(r.add_session("one", false));
       }},
      {"a lock file that is a link", [](DataRoot& r) {
         make_file(r.base / "target", "");
         fs::create_symlink(r.base / "target", r.add_session("one", false));
       }},
      {"a lock file that is a FIFO", [](DataRoot& r) { make_fifo(r.add_session("one", false)); }},
      {"a missing data root", [](DataRoot& r) { fs::remove(r.data); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataRoot root;
    c.lay_out(root);
    EXPECT_EQ(outcome(lock_recording_sessions(root.data)), unavailable);
  }
}

TEST(StorageRecordingLock, CountsAtMostTenThousandSessions) {
  DataRoot root;
  fs::create_directories(root.capture);
  // The limit applies to session folders, with or without lock files: 10'000 pass and the next one
  // is refused.
  for (int i = 0; i < 10'000; ++i) fs::create_directory(root.capture / std::to_string(i));
  EXPECT_EQ(outcome(lock_recording_sessions(root.data)), "locked 0");
  fs::create_directory(root.capture / "one-more");
  EXPECT_EQ(outcome(lock_recording_sessions(root.data)), "storage_change_recording_state_unavailable");
}

TEST(StorageRecordingLock, SeesAHolderOfEveryLockKindAndKeepsNoLockAfterARefusal) {
  struct Case {
    std::string name;
    LockKind kind;
  };
  const std::vector<Case> cases = {{"flock", LockKind::Flock}, {"lockf", LockKind::Lockf}, {"OFD", LockKind::Ofd}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataRoot root;
    std::vector<fs::path> files = {root.add_session("a"), root.add_session("b"), root.add_session("c")};
    {
      // The middle name is held, but folders are listed in no fixed order, so the refusal may come
      // before or after other files were locked.
      LockHolder holder(files[1], c.kind);
      ASSERT_TRUE(holder.locked());
      EXPECT_EQ(outcome(lock_recording_sessions(root.data)), "storage_change_recording_active");
      // Whatever was locked before the held file was met is free again.
      for (const auto& file : {files[0], files[2]}) {
        EXPECT_TRUE(lockable(file, LockKind::Flock)) << file;
        EXPECT_TRUE(lockable(file, LockKind::Ofd)) << file;
      }
    }
    // The holder ended with the scope above, so the same call now gets all three files.
    auto locks = lock_recording_sessions(root.data);
    EXPECT_EQ(outcome(locks), "locked 3");
  }
}

TEST(StorageRecordingLock, HoldsBothLockKindsUntilTheLocksAreDropped) {
  DataRoot root;
  auto file = root.add_session("recording");
  auto locks = lock_recording_sessions(root.data);
  ASSERT_EQ(outcome(locks), "locked 1");
  for (auto kind : {LockKind::Flock, LockKind::Lockf, LockKind::Ofd}) {
    // Ends with each round, which matters: a forked child shares the open files of this process,
    // and one still alive would keep their locks after they are dropped here.
    LockHolder other(file, kind);
    EXPECT_FALSE(other.locked()) << static_cast<int>(kind);
  }
  // Even the same process is refused a second time, which locks owned by the process alone would
  // not achieve.
  EXPECT_EQ(outcome(lock_recording_sessions(root.data)), "storage_change_recording_active");

  // Assigning an error destroys the held locks, which releases them.
  locks = fail("dropped");
  // With -n the flock tool fails at once if the lock is taken, so exit code 0 shows that an
  // unrelated program can lock the file again.
  EXPECT_EQ(std::system(("flock -n '" + file.string() + "' true").c_str()), 0);
  for (auto kind : {LockKind::Flock, LockKind::Lockf, LockKind::Ofd}) {
    LockHolder other(file, kind);
    EXPECT_TRUE(other.locked()) << static_cast<int>(kind);
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::sidecar
