/*
 * Checks the steps a worker takes before and around starting its browser: opening the expected
 * profile folder, locking it, clearing an old port file, reading the port file and fixing the
 * command line. The file checks run against real folders, links and FIFOs in a temporary tree,
 * because they depend on what kind of entry the file system holds. Lock and port file functions
 * work on the folder handle that open_checked_profile returns, so that call comes first. Two tests
 * run serve_worker_session on starts that must stop early, and the last ones cover process status
 * and the path rules for executables.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "local_meeting_bot_automation/profile/bot_profile.hpp"
#include "local_meeting_bot_automation/profile/browser_executable.hpp"
#include "local_meeting_bot_automation/testing/byte_buffers.hpp"
#include "local_meeting_bot_automation/testing/meeting_defaults.hpp"
#include "local_meeting_bot_automation/worker/canonical_files.hpp"
#include "local_meeting_bot_automation/worker/devtools_endpoint.hpp"
#include "local_meeting_bot_automation/worker/worker_mode.hpp"
#include "local_meeting_bot_automation/worker/worker_session.hpp"
#include "platform/executable_path.hpp"
#include "platform/process_table.hpp"
#include "platform/testing/manual_clock.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

namespace fs = std::filesystem;
using testing::BufferSink;
using testing::BufferSource;
using testing::Bytes;

using testing::kMeeting;
// Both 64-bit halves of the session id are non-zero and differ, so a reply that lost or swapped a
// half would not compare equal.
const WorkerIdentity kStartIdentity{(SessionIdU128{0x0123456789abcdefULL} << 64) | 0xfedcba9876543210ULL, 7};

// The stream is a temporary that closes at the end of the statement, so the content is on file
// before the caller's next line.
void write_file(const fs::path& path, const std::string& content) { std::ofstream(path, std::ios::binary) << content; }

// A local data folder with the profile the main side prepares.
struct ProfileTree {
  // The order of these fields matters: local_data is built from temp, and profile from local_data.
  test_support::TempFolder temp;
  fs::path local_data = temp.path() / "data" / "ai.vorn.vizez";
  fs::path profile = expected_edge_profile(local_data);

  ProfileTree() { fs::create_directories(profile); }
  WorkerWorld world(platform::Clock& clock) const { return {clock, context::ServiceSettings{}, local_data}; }
};

// Makers of what may stand where a plain file belongs: a folder, a FIFO, a link.
using MakeEntry = void (*)(const fs::path&);
// The FIFO matters because a plain blocking open for reading would hang until a writer came. The
// link points outside the profile, so a check that followed it would judge the target and not the
// entry.
const MakeEntry kNoPlainFiles[] = {
    [](const fs::path& p) { fs::create_directory(p); },
    [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); },
    [](const fs::path& p) { fs::create_symlink("/etc/hostname", p); },
};

TEST(WorkerStart, PortFilesAreReadAsTheBrowserWritesThem) {
  const std::string path = "/devtools/browser/0b6c7a9e-1a2b-4c3d-8e9f-0123456789ab";
  struct Case {
    std::string text;
    std::optional<std::uint16_t> port;
  };
  // The port may have one plus sign and a carriage return after it, but no spaces, and has to lie
  // in 1 to 65535. The path must start with /devtools/browser/, though nothing need follow, and a
  // newline after it is refused. That prefix has 18 characters, so 142 more make a path of 160,
  // which passes, and 143 make 161, which does not.
  const std::vector<Case> cases = {
      {"9222\n" + path, 9222},
      {"+9222\n" + path, 9222},
      {"9222\r\n" + path, 9222},
      {"1\n" + path, 1},
      {"65535\n" + path, 65535},
      {"0\n" + path, std::nullopt},
      {"65536\n" + path, std::nullopt},
      {"-1\n" + path, std::nullopt},
      {" 9222\n" + path, std::nullopt},
      {"9222 \n" + path, std::nullopt},
      {"++9222\n" + path, std::nullopt},
      {"\n" + path, std::nullopt},
      {"9222", std::nullopt},
      {"9222\n", std::nullopt},
      {"9222\n" + path + "\n", std::nullopt},
      {"9222\n/devtools/browser/", 9222},
      {"9222\n/devtools/browse", std::nullopt},
      {"9222\n/devtools/browser/x", 9222},
      {"9222\n/devtools/page/0b6c7a9e", std::nullopt},
      {"9222\n" + path + "?a", std::nullopt},
      {"9222\n" + path + "#a", std::nullopt},
      {"9222\n" + path + "\\a", std::nullopt},
      {"9222\n" + path + "\xc3\xa9", std::nullopt},
      {"9222\n/devtools/browser/" + std::string(142, 'a'), 9222},
      {"9222\n/devtools/browser/" + std::string(143, 'a'), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_devtools_port_file(c.text);
    ASSERT_EQ(parsed.has_value(), c.port.has_value());
    if (parsed) {
      EXPECT_EQ(parsed->port, *c.port);
    }
  }
  EXPECT_EQ(parse_devtools_port_file("9222\n" + path)->browser_path, path);
}

// The comparison covers order and count, so an added switch fails it as well. Port 0 lets the
// browser choose a free port, which is why the worker has to learn the number from the port file.
TEST(WorkerStart, TheBrowserCommandLineIsFixed) {
  auto arguments = edge_arguments("/home/u/.local/share/ai.vorn.vizez/local-meeting-bot/edge-profile");
  const std::array<std::string, 8> expected = {
      "--new-window", "--no-first-run", "--no-default-browser-check", "--disable-extensions",
      "--disable-background-mode", "--remote-debugging-port=0",
      "--user-data-dir=/home/u/.local/share/ai.vorn.vizez/local-meeting-bot/edge-profile", "about:blank"};
  EXPECT_EQ(arguments, expected);
}

TEST(WorkerStart, OnlyTheExpectedProfileFolderReachedWithoutLinksPasses) {
  ProfileTree tree;
  platform::ManualClock clock;
  auto world = tree.world(clock);
  const fs::path root = tree.temp.path();
  // This folder and the Edge-Profile one below really exist, so their refusal can't come from a
  // missing folder.
  fs::create_directories(root / "other" / "local-meeting-bot" / "edge-profile");
  fs::create_directories(tree.local_data / "local-meeting-bot" / "Edge-Profile");
  fs::create_symlink(root / "data", root / "linked");
  const std::string data = (root / "data").string();
  struct Case {
    std::string path;
    bool accepted;
  };
  // A single dot is tolerated above the data folder's last part but not inside the two parts below
  // it, which have to match by spelling and case. The linked path and the one with two dots lead
  // to the very same folder and are still refused, as are a relative path and a trailing slash.
  const std::vector<Case> cases = {
      {tree.profile.string(), true},
      {data + "/./ai.vorn.vizez/local-meeting-bot/edge-profile", true},
      {data + "/ai.vorn.vizez/local-meeting-bot/./edge-profile", false},
      {data + "/ai.vorn.vizez/local-meeting-bot/Edge-Profile", false},
      {data + "/ai.vorn.vizez/Local-Meeting-Bot/edge-profile", false},
      {(root / "other" / "local-meeting-bot" / "edge-profile").string(), false},
      {(root / "linked" / "ai.vorn.vizez" / "local-meeting-bot" / "edge-profile").string(), false},
      {data + "/../data/ai.vorn.vizez/local-meeting-bot/edge-profile", false},
      {"ai.vorn.vizez/local-meeting-bot/edge-profile", false},
      {data + "/ai.vorn.vizez/local-meeting-bot/edge-profile/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto opened = open_checked_profile(c.path, world);
    EXPECT_EQ(opened.has_value(), c.accepted);
    if (!opened) {
      EXPECT_EQ(opened.error(), AutomationErrorCode::ProfileUnavailable);
    }
  }
  // Without a local data folder there is nothing to compare with, so even the right path fails.
  WorkerWorld no_folders{clock, context::ServiceSettings{}, std::nullopt};
  EXPECT_FALSE(open_checked_profile(tree.profile, no_folders));
}

TEST(WorkerStart, TheProfileLockIsMadeTakenAndRefusedWhenHeldOrNoPlainFile) {
  ProfileTree tree;
  platform::ManualClock clock;
  auto folder = open_checked_profile(tree.profile, tree.world(clock));
  ASSERT_TRUE(folder);
  const fs::path lock_path = tree.profile / kProfileLockName;
  {
    // The lock lasts as long as this object, so leaving the block releases it and the probe after
    // the block reads Free. The file itself stays behind.
    auto lock = lock_profile(folder->get());
    ASSERT_TRUE(lock);
    EXPECT_TRUE(fs::is_regular_file(lock_path));
    // Without close-on-exec a started browser would inherit the descriptor, and the lock could
    // outlive the worker.
    EXPECT_EQ(fcntl(lock->get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // The main side's probe sees the worker's lock.
    EXPECT_EQ(probe_profile_lock_file(tree.profile), ProfileLockState::Locked);
    // A second attempt in the same process has to fail too, so the lock can't be one that is
    // granted again to its owner.
    auto second = lock_profile(folder->get());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), AutomationErrorCode::ProfileUnavailable);
  }
  EXPECT_EQ(probe_profile_lock_file(tree.profile), ProfileLockState::Free);
  {
    // Takes the lock from outside with flock, through a separate open, to show that lock_profile
    // respects a lock it did not make; closing the descriptor frees it again.
    int held = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_FALSE(lock_profile(folder->get()));
    ::close(held);
    EXPECT_TRUE(lock_profile(folder->get()));
  }
  // The blocks above left a plain lock file, and the makers need the name to be free.
  fs::remove(lock_path);
  for (auto make : kNoPlainFiles) {
    make(lock_path);
    auto lock = lock_profile(folder->get());
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error(), AutomationErrorCode::ProfileUnavailable);
    // Removes the link itself, not its target, and clears the name for the next maker.
    fs::remove(lock_path);
  }
}

TEST(WorkerStart, AStalePortFileGoesAndAnythingElseInItsPlaceBlocks) {
  ProfileTree tree;
  platform::ManualClock clock;
  auto folder = open_checked_profile(tree.profile, tree.world(clock));
  ASSERT_TRUE(folder);
  const fs::path port_file = tree.profile / kDevtoolsPortFileName;
  // Having no port file is a success, as on the first start in a new profile.
  EXPECT_TRUE(remove_stale_port_file(folder->get(), tree.profile));
  write_file(port_file, "9222\n/devtools/browser/stale");
  EXPECT_TRUE(remove_stale_port_file(folder->get(), tree.profile));
  // symlink_status looks at the entry itself; following a link would report on its target instead.
  EXPECT_FALSE(fs::exists(fs::symlink_status(port_file)));
  for (auto make : kNoPlainFiles) {
    make(port_file);
    auto removed = remove_stale_port_file(folder->get(), tree.profile);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), AutomationErrorCode::BrowserPolicyBlocked);
    // A refused entry is left where it was: the function removes a plain file and nothing else.
    EXPECT_TRUE(fs::exists(fs::symlink_status(port_file)));
    fs::remove(port_file);
  }
}

// The frame carries default settings whatever the world holds, so the settings cases below differ
// only in the worker's own settings.
Bytes start_frame(const fs::path& profile, const std::string& url = kMeeting) {
  BufferSink sink;
  EXPECT_TRUE(send_worker_start(sink, profile.string(), context::ServiceSettings{}, kStartIdentity,
                                MeetingProvider::GoogleMeet, url));
  return sink.bytes;
}

// Each case spoils one thing and keeps the rest valid, so the expected code points to a single
// check.
TEST(WorkerStart, StartsThatFailBeforeTheBrowserAnswerWithOneFailure) {
  ProfileTree tree;
  platform::ManualClock clock;
  const fs::path elsewhere = tree.temp.path() / "other" / "local-meeting-bot" / "edge-profile";
  fs::create_directories(elsewhere);
  struct Case {
    std::string name;
    fs::path profile;
    std::optional<context::ServiceSettings> settings;
    AutomationErrorCode code;
  };
  const std::vector<Case> cases = {
      {"unusable settings", tree.profile, std::nullopt, AutomationErrorCode::InvalidMeetingUrl},
      {"settings naming other hosts", tree.profile, context::ServiceSettings::closed(), AutomationErrorCode::InvalidMeetingUrl},
      {"another profile", elsewhere, context::ServiceSettings{}, AutomationErrorCode::ProfileUnavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto input = start_frame(c.profile);
    BufferSource source(input);
    BufferSink output;
    WorkerWorld world{clock, c.settings, tree.local_data};
    // The session counts as served although the start failed, because the failure reached the
    // other side as a reply.
    ASSERT_TRUE(serve_worker_session(source, output, world));
    BufferSource replies(output.bytes);
    auto reply = read_worker_reply(replies);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->identity, kStartIdentity);
    EXPECT_EQ(reply->sequence, 1u);
    ASSERT_TRUE(std::holds_alternative<FailureReply>(reply->payload));
    EXPECT_EQ(std::get<FailureReply>(reply->payload).code, c.code);
    // Nothing may follow the failure, so a second read has to find no further reply.
    EXPECT_FALSE(read_worker_reply(replies));
    EXPECT_EQ(output.flushes, 1);
  }
  // None of the failed starts may leave the profile locked, or the next start would be refused.
  EXPECT_EQ(probe_profile_lock_file(tree.profile), ProfileLockState::Free);
}

// Empty input, a command in place of the start, and four raw bytes end alike: the return value is
// false and nothing is written.
TEST(WorkerStart, NoStartFrameFirstEndsWithoutAReply) {
  platform::ManualClock clock;
  ProfileTree tree;
  BufferSink command;
  ASSERT_TRUE(send_worker_command(command, kStartIdentity, WorkerCommand::load));
  for (const Bytes& input : {Bytes{}, command.bytes, testing::from_hex("56 56 02 07")}) {
    BufferSource source(input);
    BufferSink output;
    EXPECT_FALSE(serve_worker_session(source, output, tree.world(clock)));
    EXPECT_TRUE(output.bytes.empty());
  }
}

TEST(WorkerStart, CanonicalFilesAreNeitherFoldersNorLinks) {
  test_support::TempFolder temp;
  write_file(temp.path() / "file", "x");
  fs::create_directory(temp.path() / "folder");
  fs::create_symlink(temp.path() / "file", temp.path() / "link");
  // The temporary folder may itself lie behind a link, so expected paths are built from its
  // resolved form.
  auto canonical_temp = fs::canonical(temp.path());
  EXPECT_EQ(canonical_regular_file(temp.path() / "file"), canonical_temp / "file");
  EXPECT_EQ(canonical_regular_file(temp.path() / "." / "file"), canonical_temp / "file");
  EXPECT_FALSE(canonical_regular_file(temp.path() / "folder"));
  EXPECT_FALSE(canonical_regular_file(temp.path() / "link"));
  EXPECT_FALSE(canonical_regular_file(temp.path() / "missing"));
}

TEST(WorkerStart, TheWorkersOwnImageAndStatusAreRead) {
  auto own = platform::read_own_process_status();
  ASSERT_TRUE(own);
  EXPECT_EQ(own->parent, ::getppid());
  EXPECT_GT(own->start_time, 0u);
  auto parent = platform::read_process_status(own->parent);
  ASSERT_TRUE(parent);
  // Equal values are allowed, since two processes started close together may read the same start
  // time.
  EXPECT_LE(parent->start_time, own->start_time);
  EXPECT_EQ(platform::read_process_executable(::getpid()), platform::current_executable_path());
  EXPECT_FALSE(platform::read_process_status(0));
  // A test program's parent is no instance of it.
  EXPECT_FALSE(has_worker_parent());
}

// Spelling decides: the forms with an extra dot, a double slash or a trailing slash are refused
// although they lead to the accepted path.
TEST(BrowserExecutable, OnlyTheListedRootOwnedBrowserIsAccepted) {
  EXPECT_TRUE(is_acceptable_edge_executable("/usr/lib/chromium/chromium"));
  for (const char* path : {"/usr/bin/chromium", "/usr/lib/chromium/./chromium", "/usr/lib/chromium//chromium",
                           "usr/lib/chromium/chromium", "/usr/lib/chromium/chromium/", "/bin/sh"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(is_acceptable_edge_executable(path));
  }
}

TEST(BrowserExecutable, APlainFileChainHasNoLinkAndFoldersAboveAFile) {
  test_support::TempFolder temp;
  // Resolved first, because a link above the temporary folder would make every chain fail for the
  // wrong reason.
  auto base = fs::canonical(temp.path());
  fs::create_directories(base / "a" / "b");
  write_file(base / "a" / "b" / "file", "x");
  fs::create_symlink(base / "a", base / "linked");
  fs::create_symlink(base / "a" / "b" / "file", base / "a" / "b" / "file-link");
  EXPECT_TRUE(is_plain_file_chain(base / "a" / "b" / "file"));
  // The refusals cover a chain that ends in a folder, passes through a linked folder, ends in a
  // link, ends in nothing, and goes on below a plain file.
  EXPECT_FALSE(is_plain_file_chain(base / "a" / "b"));
  EXPECT_FALSE(is_plain_file_chain(base / "linked" / "b" / "file"));
  EXPECT_FALSE(is_plain_file_chain(base / "a" / "b" / "file-link"));
  EXPECT_FALSE(is_plain_file_chain(base / "a" / "b" / "missing"));
  EXPECT_FALSE(is_plain_file_chain(base / "a" / "b" / "file" / "below"));
}

}  // namespace
}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
