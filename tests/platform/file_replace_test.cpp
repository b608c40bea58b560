/*
 * Checks that replace_file_atomically either moves a finished temporary file onto its destination
 * or fails and leaves the files alone, and that write_new_file_synced creates only names that are
 * free. The tests work in temporary folders and look at contents, leftover names and error codes.
 * One of them puts the temporary file on a second file system, where a rename cannot work.
 */
#include "platform/file_replace.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "platform/files.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::platform {
namespace {

// A file that cannot be opened gives an empty text here, not a failure, so the existence of a file
// is checked separately where it matters.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

TEST(ReplaceFileAtomically, PutsTheTemporaryFileInPlaceOrLeavesBothAsTheyWere) {
  struct Case {
    std::string name;
    // In both optional fields nullopt means that the file is not created at all before the call.
    std::optional<std::string> destination_before;
    std::optional<std::string> temporary;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"replaces an existing file", "old", "new", true},
      {"creates a missing destination", std::nullopt, "new", true},
      {"missing temporary file", "old", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempFolder folder;
    auto destination = folder.path() / "doc.json";
    auto temporary = folder.path() / "doc.json.1.tmp";
    // The stream is a temporary that is closed at the end of this statement, so the old content is
    // on file before the replacement starts.
    if (c.destination_before) std::ofstream(destination, std::ios::binary) << *c.destination_before;
    if (c.temporary) {
      ASSERT_TRUE(platform::write_new_file_synced(temporary, *c.temporary));
    }

    auto replaced = replace_file_atomically(temporary, destination);
    EXPECT_EQ(replaced.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(read_all(destination), *c.temporary);
      EXPECT_FALSE(std::filesystem::exists(temporary));
      // One entry is left in the folder: the destination, with no backup or other helper file
      // beside it.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
    } else {
      EXPECT_EQ(replaced.error(), std::errc::no_such_file_or_directory);
      EXPECT_EQ(read_all(destination), *c.destination_before);
    }
  }
}

TEST(ReplaceFileAtomically, MovesATemporaryFileItsWriterStillHoldsOpen) {
  test_support::TempFolder folder;
  auto destination = folder.path() / "doc.json";
  // The result stays in scope to the end of the test, so whatever it holds is not released before
  // the rename.
  auto written = platform::write_new_file_synced(folder.path() / "doc.tmp", "content");
  ASSERT_TRUE(written);
  ASSERT_TRUE(replace_file_atomically(folder.path() / "doc.tmp", destination));
  EXPECT_EQ(read_all(destination), "content");
}

TEST(ReplaceFileAtomically, RefusesAnotherFileSystemWithoutCopying) {
  // /dev/shm is a tmpfs of its own on Linux, unlike the test's temporary folder.
  test_support::TempFolder folder;
  // The process id in the name keeps test processes running side by side from taking each other's
  // file.
  auto temporary = std::filesystem::path("/dev/shm") / ("vornai-replace-" + std::to_string(::getpid()) + ".tmp");
  ASSERT_TRUE(platform::write_new_file_synced(temporary, "x"));
  struct stat a {}, b {};
  ASSERT_EQ(::stat("/dev/shm", &a), 0);
  ASSERT_EQ(::stat(folder.path().c_str(), &b), 0);
  // On one shared file system the rename would succeed and prove nothing, so the test is skipped.
  // The file is removed first because it lies outside the TempFolder.
  if (a.st_dev == b.st_dev) {
    std::filesystem::remove(temporary);
    GTEST_SKIP() << "the temporary folder lies on /dev/shm's file system";
  }
  auto replaced = replace_file_atomically(temporary, folder.path() / "doc.json");
  ASSERT_FALSE(replaced);
  EXPECT_EQ(replaced.error(), std::errc::cross_device_link);
  EXPECT_TRUE(std::filesystem::exists(temporary));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "doc.json"));
  std::filesystem::remove(temporary);
}

TEST(WriteNewFileSynced, NeverWritesThroughALinkOrOverAnExistingFile) {
  test_support::TempFolder folder;
  auto target = folder.path() / "target";
  std::ofstream(target) << "keep";
  std::filesystem::create_symlink(target, folder.path() / "link.tmp");
  // Following the link would overwrite "keep" in the target; the link's own name already counts as
  // taken. The next call tries the target directly, and the last line shows that neither attempt
  // changed it.
  EXPECT_FALSE(platform::write_new_file_synced(folder.path() / "link.tmp", "evil"));
  EXPECT_FALSE(platform::write_new_file_synced(target, "evil"));
  EXPECT_EQ(read_all(target), "keep");
}

}  // namespace
}  // namespace vornai_vizez_desktop::platform
