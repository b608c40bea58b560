/*
 * Checks the path rules under the storage code: a folder is accepted only if every part of its
 * path is a real folder, never a link. The Tree fixture supplies the links, files and other
 * entries a path can run into, and the tests resolve, hold open and create folders in it. Error
 * texts are compared in full, and they separate a badly formed path, an entry of the wrong kind
 * and a failed system call. The last test needs no disk, as it compares paths purely by their
 * parts.
 */
#include "sidecar/storage_location/checked_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/file_tree.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::sidecar {
namespace {

namespace fs = std::filesystem;
using test_support::make_fifo;
using test_support::make_file;
using test_support::permission_text;

// base/a/b/c with a link in place of each level in turn, plus the other kinds of entry a folder path can meet.
struct Tree {
  test_support::TempFolder temp;
  // Canonical, because a link anywhere above the tree would turn the accepted cases into
  // "directory chain changed".
  fs::path base = fs::canonical(temp.path());

  Tree() {
    fs::create_directories(base / "a" / "b" / "c");
    fs::create_directory_symlink(base / "a", base / "link-a");
    fs::create_directory_symlink(base / "a" / "b", base / "a" / "link-b");
    fs::create_directory_symlink(base / "a" / "b" / "c", base / "a" / "b" / "link-c");
    // "gone" is never created, so this link leads nowhere, and a test can tell if something was
    // made through it.
    fs::create_directory_symlink(base / "gone", base / "dangling");
    make_file(base / "file");
    make_fifo(base / "fifo");
    // On Linux a backslash is an ordinary character, so this is one folder name and not two parts.
    fs::create_directory(base / "back\\slash");
  }
};

// Folds success and failure into one string, so a table row needs a single expected value for
// either.
std::string outcome(const StorageResult<fs::path>& result) {
  return result ? result->string() : result.error().text();
}

TEST(StorageCheckedPath, AcceptsOnlyRealFoldersAllTheWayDown) {
  Tree tree;
  const auto& base = tree.base;
  const std::string ok = (base / "a" / "b" / "c").string();
  const std::string chain = "storage_path_unsafe:directory chain changed";
  const std::string invalid = "storage_path_invalid:absolute child required";
  struct Case {
    std::string path;
    std::string expected;  // the canonical path, or the error text
  };
  // Repeated slashes and "." parts are dropped, but ".." is refused even where it would lead back
  // to an existing folder. The last row passes its length, 4 for "/a", a NUL and "b", because a
  // plain literal would end at the NUL and name the existing folder "a".
  const std::vector<Case> cases = {
      {ok, ok},
      {base.string() + "//a/./b/c/", ok},
      {base.string() + "/./a/b/./c/.", ok},
      {(base / "back\\slash").string(), (base / "back\\slash").string()},
      // A link at every level of the path, the last part included.
      {(base / "link-a" / "b" / "c").string(), chain},
      {(base / "a" / "link-b" / "c").string(), chain},
      {(base / "a" / "b" / "link-c").string(), chain},
      {(base / "dangling").string(), chain},
      // Entries that are no folders, on the way or at the end.
      {(base / "file").string(), chain},
      {(base / "file" / "x").string(), chain},
      {(base / "fifo").string(), chain},
      {"/dev/null", chain},
      {(base / "missing").string(), "storage_io_failed:NotFound"},
      {(base / "missing" / "x").string(), "storage_io_failed:NotFound"},
      {(base / "a" / ".." / "a").string(), invalid},
      {base.string() + "/a/b/c/..", invalid},
      {"/", invalid},
      {"//", invalid},
      {"/.", invalid},
      {"", invalid},
      {"relative", invalid},
      {"./a", invalid},
      {"a/b", invalid},
      {base.string() + std::string("/a\0b", 4), "storage_io_failed:InvalidInput"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(outcome(resolve_existing_directory(c.path)), c.expected);
  }
}

TEST(StorageCheckedPath, CheckedFolderHandleStaysOnTheCheckedFolder) {
  Tree tree;
  auto folder = open_checked_directory(tree.base / "a" / "b");
  ASSERT_TRUE(folder) << folder.error().text();
  // Moves "b" along with its parent without touching "b" itself, so the old path stops resolving
  // while the open handle stays valid.
  fs::rename(tree.base / "a", tree.base / "moved");
  // The handle names the folder itself, wherever it went; a path lookup would now fail.
  EXPECT_EQ(fs::canonical("/proc/self/fd/" + std::to_string(folder->handle.get())), tree.base / "moved" / "b");
  // The stored path is the one checked at opening; it does not follow the rename.
  EXPECT_EQ(folder->path, tree.base / "a" / "b");
}

TEST(StorageCheckedPath, EnsureDirectoryCreatesOnlyOnePrivateFolder) {
  struct Case {
    std::string name;
    fs::path relative;  // below the tree's base; empty for an absolute path of its own
    fs::path absolute;
    std::string expected;     // "created", "existing" or the error text
    fs::path must_not_exist;  // below the base, when something must not have been created
  };
  // Where a refused call could have created something by following a link or a "..", the last
  // column names the place it would have landed, such as "a/new" for "link-a/new". A direct child
  // of "/" is refused too, because its parent has no part below the root.
  const std::vector<Case> cases = {
      {"missing folder with existing parent", "a/new", {}, "created", {}},
      {"existing folder", "a/b", {}, "existing", {}},
      {"missing parent", "nothing/new", {}, "storage_io_failed:NotFound", "nothing"},
      {"existing file", "file", {}, "storage_path_unsafe:directory chain changed", {}},
      {"fifo", "fifo", {}, "storage_path_unsafe:directory chain changed", {}},
      {"dangling link", "dangling", {}, "storage_io_failed:AlreadyExists", "gone"},
      {"under a linked parent", "link-a/new", {}, "storage_path_unsafe:directory chain changed", "a/new"},
      {"climbing part", "a/../new", {}, "storage_path_invalid:absolute child required", "new"},
      {"below the root", {}, "/vornai-test-never-created", "storage_path_invalid:absolute child required", {}},
      {"the root", {}, "/", "storage_path_invalid:absolute child required", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    auto path = c.absolute.empty() ? fs::path(tree.base.string() + "/" + c.relative.string()) : c.absolute;
    // Has to be read before the call, since afterwards a created folder and an existing one look
    // the same.
    bool existed = fs::exists(path);
    auto result = ensure_directory(path);
    if (c.expected == "created" || c.expected == "existing") {
      ASSERT_TRUE(result) << result.error().text();
      EXPECT_EQ(*result, tree.base / c.relative);
      EXPECT_EQ(existed, c.expected == "existing");
      if (c.expected == "created") {
        // A new folder is open to its owner only. Existing folders are not checked for this.
        EXPECT_EQ(permission_text(*result), "700");
      }
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().text(), c.expected);
    }
    if (!c.must_not_exist.empty()) {
      EXPECT_FALSE(fs::exists(tree.base / c.must_not_exist));
    }
  }
  // The one path outside the temporary tree, so it is checked separately, after all cases have
  // run.
  EXPECT_FALSE(fs::exists("/vornai-test-never-created"));
}

TEST(StorageCheckedPath, ComparesPathsByTheirParts) {
  struct Case {
    std::string a;
    std::string b;
    bool equal;
    bool a_starts_with_b;
  };
  // A prefix counts only in whole parts: "/data2" does not start with "/data" although its text
  // does. The relation runs one way, so "/data/sub" starts with "/data" but not the reverse. Case
  // matters, a relative path never matches an absolute one, and a backslash does not separate
  // parts.
  const std::vector<Case> cases = {
      {"/data/sub", "/data//sub/", true, true}, {"/data/./sub", "/data/sub", true, true},
      {"/data/sub", "/data", false, true},      {"/data", "/data/sub", false, false},
      {"/Data", "/data", false, false},         {"/data/sub", "data/sub", false, false},
      {"/data/a\\b", "/data/a", false, false},  {"/data/a\\b", "/data/a/b", false, false},
      {"/data2", "/data", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " vs " + c.b);
    EXPECT_EQ(storage_paths_equal(c.a, c.b), c.equal);
    EXPECT_EQ(storage_path_starts_with(c.a, c.b), c.a_starts_with_b);
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::sidecar
