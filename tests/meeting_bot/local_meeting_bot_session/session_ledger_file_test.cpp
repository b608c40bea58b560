/*
 * Checks how the session ledger is read, written, cleared and built from the manager's session,
 * using real files, folders, links, FIFOs and permissions. A ledger stands at one fixed name in
 * the profile root, so a test lays out what is at that name, calls an operation and compares its
 * error code and what is left on disk. Writes are refused when the disk holds a later sequence or
 * another run's record, and clearing is refused for another generation.
 */
#include "meeting_bot/local_meeting_bot_session/session_ledger_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "local_meeting_bot_automation/profile/bot_profile.hpp"
#include "support/bot_session_world.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

namespace fs = std::filesystem;
using test_support::make_fifo;
using test_support::make_file;
using test_support::permission_text;
using test_support::read_file;
using testing::BotWorld;
using testing::valid_ledger;

// Folds the two-level result into one word for the tables: an error code for a failed read, "none"
// for a good read that found no ledger, "record" for one that did.
std::string read_error(const fs::path& root) {
  auto read = read_session_ledger(root);
  if (read) return *read ? "record" : "none";
  return read.error().code;
}

// EXPECT is used because GoogleTest's fatal ASSERT macros need a function that returns void. After
// a failure the caller gets an empty path and goes on.
fs::path made_root() {
  auto root = local_meeting_bot_automation::ensure_meeting_bot_profile_root();
  EXPECT_TRUE(root);
  return root ? *root : fs::path();
}

TEST(SessionLedgerFile, ReadsEveryKindOfEntryWithoutFollowingOrBlocking) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& ledger)> lay_out;
    std::string expected;
  };
  // Only an absent entry counts as no ledger; an empty file is an error. Opening a FIFO for
  // reading normally waits for a writer, so a reader that lost its guard would hang this test
  // instead of failing it.
  const std::vector<Case> cases = {
      {"absent", [](const fs::path&) {}, "none"},
      {"empty", [](const fs::path& l) { make_file(l, ""); }, "invalid_session_ledger"},
      {"16,385 bytes", [](const fs::path& l) { make_file(l, std::string(16'385, ' ')); }, "invalid_session_ledger"},
      {"a folder", [](const fs::path& l) { fs::create_directory(l); }, "invalid_session_ledger"},
      {"a link to a valid ledger",
       [](const fs::path& l) {
         // The target would read well by itself, so a reader that followed the link would yield
         // "record" and fail the case.
         make_file(l.parent_path() / "elsewhere.json", *serialize_session_ledger(valid_ledger()));
         fs::create_symlink(l.parent_path() / "elsewhere.json", l);
       },
       "invalid_session_ledger"},
      {"a FIFO", [](const fs::path& l) { make_fifo(l); }, "invalid_session_ledger"},
      {"not JSON", [](const fs::path& l) { make_file(l, "{"); }, "invalid_session_ledger"},
      {"a terminal state",
       [](const fs::path& l) {
         // Serializing refuses a terminal state, so a valid record is written first and its text
         // edited: the 6 characters of JOINED give way to the 7 of STOPPED.
         make_file(l, *serialize_session_ledger(valid_ledger()));
         auto text = read_file(l);
         text.replace(text.find("JOINED"), 6, "STOPPED");
         make_file(l, text);
       },
       "invalid_session_ledger_state"},
      {"a valid ledger", [](const fs::path& l) { make_file(l, *serialize_session_ledger(valid_ledger())); },
       "record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::BotFolders folders;
    const fs::path root = made_root();
    c.lay_out(folders.ledger());
    EXPECT_EQ(read_error(root), c.expected);
  }
}

TEST(SessionLedgerFile, AFileItsReaderMayNotOpenIsUnavailable) {
  // Root can open a file even with mode 0, so the read has to happen under another user, and
  // switching to one takes root's rights.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to read as another user";
  testing::BotFolders folders;
  const fs::path root = made_root();
  make_file(folders.ledger(), *serialize_session_ledger(valid_ledger()));
  ::chmod(folders.ledger().c_str(), 0);
  // The folders above may be searched by the other user, so only the file itself is out of its reach.
  for (fs::path p = root; p != folders.base().parent_path(); p = p.parent_path()) ::chmod(p.c_str(), 0711);
  // The read runs in a child so that the test process keeps its own user. The child leaves through
  // _exit, which skips the destructors and exit handlers that are the parent's to run.
  pid_t child = ::fork();
  if (child == 0) {
    // The group goes first: once the user id is no longer 0, the process may not change its group.
    // Exit code 3 marks a failed switch, 1 a wrong read result.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
    auto read = read_session_ledger(root);
    ::_exit(!read && read.error().code == "session_ledger_unavailable" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SessionLedgerFile, WritesTheCurrentSessionPrivatelyAndRefusesAnOlderSequence) {
  BotWorld world;
  world.run([&] {
    auto ref = world.start_session();
    ASSERT_TRUE(write_session_ledger(world.app, world.manager(), ref));
    auto written = read_session_ledger(world.folders.root());
    ASSERT_TRUE(written && *written);
    EXPECT_EQ((*written)->session_id, ref.session_id);
    EXPECT_EQ((*written)->state, LocalMeetingBotSessionState::Launching);
    EXPECT_EQ((*written)->sequence, 1u);
    EXPECT_EQ(permission_text(world.folders.ledger()), "600");
    EXPECT_EQ(permission_text(world.folders.root()), "700");

    // The same sequence is written again; a later one on disk is newer than the manager's and stays.
    EXPECT_TRUE(write_session_ledger(world.app, world.manager(), ref));
    // Copies the record just read and raises its sequence from 1 to 9, so the sequence is the sole
    // difference.
    auto later = **written;
    later.sequence = 9;
    make_file(world.folders.ledger(), *serialize_session_ledger(later));
    const std::string before = read_file(world.folders.ledger());
    auto refused = write_session_ledger(world.app, world.manager(), ref);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "stale_generation");
    EXPECT_EQ(read_file(world.folders.ledger()), before);

    // Another run's ledger is recovery's, never overwritten.
    auto other = valid_ledger();
    make_file(world.folders.ledger(), *serialize_session_ledger(other));
    auto foreign = write_session_ledger(world.app, world.manager(), ref);
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().code, "stale_generation");

    // Nothing but the ledger is left in the root: no temporary file after a write or a refusal.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(world.folders.root()))
      names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"active-session-v1.json"});
  });
}

// Run alone by ledger_write_trace.sh under strace, with VORNAI_LEDGER_TRACE_FOLDER naming a folder that outlives
// the process: two writes, the second replacing the first.
TEST(SessionLedgerFile, ReplacesTheLedgerInOneStep) {
  std::optional<fs::path> kept;
  if (const char* folder = std::getenv("VORNAI_LEDGER_TRACE_FOLDER")) kept = fs::path(folder);
  BotWorld world(kept);
  world.run([&] {
    auto ref = world.start_session();
    ASSERT_TRUE(write_session_ledger(world.app, world.manager(), ref));
    // The change of media state raises the manager's sequence from 1 to 2, so the second write
    // carries a newer record than the one on disk.
    SessionMediaStates verifying;
    verifying.audio_route_state = MeetingBotAudioRouteState::Verifying;
    ASSERT_TRUE(world.manager().set_media_states(ref, verifying));
    ASSERT_TRUE(write_session_ledger(world.app, world.manager(), ref));
    EXPECT_EQ(read_session_ledger(world.folders.root()).value()->sequence, 2u);
  });
}

TEST(SessionLedgerFile, RefusesToWriteOverWhatIsNotALedger) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& ledger)> lay_out;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a folder", [](const fs::path& l) { fs::create_directory(l); }, "invalid_session_ledger"},
      {"a dangling link", [](const fs::path& l) { fs::create_symlink(l.parent_path() / "gone", l); },
       "invalid_session_ledger"},
      {"a FIFO", [](const fs::path& l) { make_fifo(l); }, "invalid_session_ledger"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BotWorld world;
    world.run([&] {
      auto ref = world.start_session();
      // An empty path from a failed made_root is not absolute, so the case stops here before
      // anything is laid out.
      ASSERT_TRUE(made_root().is_absolute());
      c.lay_out(world.folders.ledger());
      auto written = write_session_ledger(world.app, world.manager(), ref);
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().code, c.expected);
      // symlink_status looks at the entry itself. Renaming a new file onto a link or a FIFO would
      // succeed and leave a regular file here, so this catches a writer that replaces the entry
      // unchecked.
      EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(world.folders.ledger())));
    });
  }
}

TEST(SessionLedgerFile, ClearsOnlyTheLedgerOfItsOwnRun) {
  BotWorld world;
  world.run([&] {
    auto ref = world.start_session();
    ASSERT_TRUE(write_session_ledger(world.app, world.manager(), ref));

    // Same session id, next generation: a matching id alone is not enough to remove the file.
    auto other_generation = ref;
    other_generation.generation += 1;
    auto stale = clear_session_ledger_locked(world.app, other_generation);
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.error().code, "stale_generation");
    EXPECT_TRUE(fs::exists(world.folders.ledger()));

    // True means a ledger was removed and false that there was none, so clearing twice is no
    // error.
    EXPECT_EQ(clear_session_ledger_locked(world.app, ref), Result<bool>(true));
    EXPECT_FALSE(fs::exists(world.folders.ledger()));
    EXPECT_EQ(clear_session_ledger_locked(world.app, ref), Result<bool>(false));

    // Clearing reports a folder at this name as unavailable, whereas reading and writing call it
    // an invalid ledger.
    fs::create_directory(world.folders.ledger());
    auto folder = clear_session_ledger_locked(world.app, ref);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().code, "session_ledger_unavailable");
    EXPECT_TRUE(fs::is_directory(world.folders.ledger()));
  });
}

TEST(SessionLedgerFile, BuildsTheRecordFromTheManagersSession) {
  BotWorld world;
  world.run([&] {
    auto ref = world.start_session();
    auto record = ledger_record_from_session(world.manager(), ref);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->session_id, ref.session_id);
    EXPECT_EQ(record->generation, ref.generation);
    EXPECT_EQ(record->failure_code, std::nullopt);

    // A known id with another service counts as stale, while an id the manager does not know is
    // not found.
    auto other_service = ref;
    other_service.service = MeetingBotService::Teams;
    EXPECT_EQ(ledger_record_from_session(world.manager(), other_service).error().code, "stale_generation");
    auto other_id = ref;
    // Picks a first character that surely differs: '0' becomes '1', and anything else becomes '0'.
    other_id.session_id[0] = other_id.session_id[0] == '0' ? '1' : '0';
    EXPECT_EQ(ledger_record_from_session(world.manager(), other_id).error().code, "session_not_found");

    // A finished session has no ledger.
    ASSERT_TRUE(world.manager().cancel(ref.session_id));
    ASSERT_TRUE(world.manager().finish_cleanup(ref, {}));
    EXPECT_EQ(ledger_record_from_session(world.manager(), ref).error().code, "invalid_session_ledger_state");
  });
}

}  // namespace
}  // namespace vornai_vizez_desktop::meeting_bot
