/*
 * Checks the file functions that treat a symbolic link as an entry of its own and do not follow
 * it. Each test builds a small tree of files, folders, links and special files in a temporary
 * folder, calls the functions on it, and compares types, error codes, permissions and what is left
 * on disk. Several calls work from a folder handle and a name, so the tests also follow a handle
 * while its entry is renamed and removed.
 */
#include "platform/link_safe_files.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/file_tree.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::platform {
namespace {

namespace fs = std::filesystem;
using test_support::make_fifo;
using test_support::make_file;
using test_support::permission_text;

// Binding creates the socket's entry in the file system, and that entry stays after the descriptor
// is closed on return. The path has to fit into sun_path with its final NUL.
void make_socket(const fs::path& path) {
  UniqueFd socket_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(::bind(socket_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
}

// Turns a result or a fault into one short text, so the table can hold sizes, refusals and system
// errors in a single column.
std::string outcome(const std::expected<std::string, SmallFileFault>& read) {
  if (read) return "read " + std::to_string(read->size());
  switch (read.error().reason) {
    case SmallFileFault::Reason::NotARegularFile:
      return "not a regular file";
    case SmallFileFault::Reason::TooLarge:
      return "too large";
    case SmallFileFault::Reason::System:
      return "system " + std::string(std::strerror(read.error().error.value()));
  }
  // Reached only if the reason holds a value that the switch does not list.
  return "?";
}

TEST(LinkSafeFiles, ReadsOnlySmallRegularFilesAndNeverWaitsOnAFifo) {
  test_support::TempFolder temp;
  // Resolves links in the temporary folder's own path, so the only links the functions meet are
  // the ones this test creates.
  auto base = fs::canonical(temp.path());
  make_file(base / "exact", std::string(16, 'a'));
  make_file(base / "over", std::string(17, 'a'));
  make_file(base / "empty", "");
  fs::create_symlink(base / "exact", base / "link");
  fs::create_directory(base / "folder");
  make_fifo(base / "fifo");
  make_socket(base / "socket");
  struct Case {
    fs::path path;
    std::string expected;
  };
  // The limit passed below is 16 and is inclusive: 16 bytes are read, 17 are too large. A plain
  // blocking open of the fifo would wait for a writer, and /dev/zero never ends, so both must be
  // refused by type. "below" under a regular file gives ENOTDIR, not ENOENT.
  const std::vector<Case> cases = {
      {base / "exact", "read 16"},
      {base / "empty", "read 0"},
      {base / "over", "too large"},
      {base / "link", "not a regular file"},
      {base / "folder", "not a regular file"},
      {base / "fifo", "not a regular file"},
      {base / "socket", "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {base / "missing", "system " + std::string(std::strerror(ENOENT))},
      {base / "exact" / "below", "system " + std::string(std::strerror(ENOTDIR))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(outcome(read_small_file(c.path, 16)), c.expected);
  }
}

TEST(LinkSafeFiles, FolderChainStopsAtTheFirstEntryThatIsNoFolder) {
  test_support::TempFolder temp;
  auto base = fs::canonical(temp.path());
  fs::create_directories(base / "a" / "b");
  fs::create_directory_symlink(base / "a", base / "link");
  make_file(base / "a" / "file");
  std::vector<std::string> names;
  // The chain is named from the root, one folder at a time: a base of /tmp/x gives {"tmp", "x"}
  // and a depth of 2.
  for (const auto& part : base.relative_path()) names.push_back(part.string());
  const auto depth = names.size();
  auto below = [&](std::vector<std::string> extra) {
    auto all = names;
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
  };

  auto opened = open_folder_chain(below({"a", "b"}));
  ASSERT_TRUE(opened);
  EXPECT_EQ(*path_of_handle(opened->get()), base / "a" / "b");

  struct Case {
    std::vector<std::string> names;
    FolderChainFault::Reason reason;
    std::size_t depth;
    EntryType found;
    int error;
  };
  // The depth counts the names up to and including the one that failed. With a base of depth 2,
  // "link" fails at 3 and "file" at 4, whatever follows them. An entry of the wrong type carries
  // its type and error 0; a missing one has no type to report and carries ENOENT.
  const std::vector<Case> cases = {
      {below({"link", "b"}), FolderChainFault::Reason::NotAFolder, depth + 1, EntryType::SymbolicLink, 0},
      {below({"a", "file", "x"}), FolderChainFault::Reason::NotAFolder, depth + 2, EntryType::RegularFile, 0},
      {below({"a", "missing"}), FolderChainFault::Reason::System, depth + 2, EntryType::Unknown, ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.names.back());
    auto fault = open_folder_chain(c.names);
    ASSERT_FALSE(fault);
    EXPECT_EQ(fault.error().reason, c.reason);
    EXPECT_EQ(fault.error().depth, c.depth);
    EXPECT_EQ(fault.error().found, c.found);
    EXPECT_EQ(fault.error().error.value(), c.error);
  }
}

TEST(LinkSafeFiles, HandlesKeepTheirEntryAndCreatedFoldersArePrivate) {
  test_support::TempFolder temp;
  auto base = fs::canonical(temp.path());
  auto folder = open_entry(base);
  ASSERT_TRUE(folder);

  ASSERT_TRUE(create_private_folder_at(folder->get(), "made"));
  EXPECT_EQ(permission_text(base / "made"), "700");
  // The link points to a name that does not exist. Creating through it would make "nowhere", so
  // the call must fail with EEXIST and leave that name absent.
  fs::create_directory_symlink(base / "nowhere", base / "dangling");
  auto over_link = create_private_folder_at(folder->get(), "dangling");
  ASSERT_FALSE(over_link);
  EXPECT_EQ(over_link.error().value(), EEXIST);
  EXPECT_FALSE(fs::exists(base / "nowhere"));

  auto link = open_entry(base / "dangling");
  ASSERT_TRUE(link);
  // The handle refers to the link itself; following it would have failed, as its target is
  // missing.
  EXPECT_EQ(read_entry_info(link->get())->type, EntryType::SymbolicLink);

  auto made = open_entry_at(folder->get(), "made");
  ASSERT_TRUE(made);
  fs::rename(base / "made", base / "renamed");
  // The handle is bound to the entry and not to its name, so it reports the new path after the
  // rename. Once the folder is removed, the old path must no longer be given as if it were still
  // there.
  EXPECT_EQ(*path_of_handle(made->get()), base / "renamed");
  fs::remove(base / "renamed");
  EXPECT_NE(*path_of_handle(made->get()), base / "renamed");
}

TEST(LinkSafeFiles, EntryInfoCarriesTheOwner) {
  test_support::TempFolder temp;
  auto base = fs::canonical(temp.path());
  make_file(base / "ours", "x");
  make_file(base / "given-away", "x");
  fs::create_symlink(base / "ours", base / "link");
  // lchown changes the link and not the file it names, so the two have different owners and a
  // lookup that followed the link would give the wrong one.
  ASSERT_EQ(::lchown((base / "link").c_str(), 65534, 65534), 0);
  // Giving a file to another user needs a privilege, so this row is added only where the call
  // succeeds.
  bool can_give_away = ::chown((base / "given-away").c_str(), 65534, 65534) == 0;

  struct Case {
    const char* name;
    uid_t owner;
  };
  std::vector<Case> cases{{"ours", ::geteuid()}, {"link", 65534}};
  if (can_give_away) cases.push_back({"given-away", 65534});
  for (const auto& c : cases) {
    auto entry = open_entry(base / c.name);
    ASSERT_TRUE(entry) << c.name;
    EXPECT_EQ(read_entry_info(entry->get())->owner, c.owner) << c.name;
  }
}

TEST(LinkSafeFiles, RemovingAnEntryTakesTheEntryItselfAndNeverAFolder) {
  test_support::TempFolder folder;
  const fs::path base = folder.path();
  make_file(base / "target", "kept");
  fs::create_symlink(base / "target", base / "link");
  make_file(base / "file");
  fs::create_directory(base / "folder");
  struct Case {
    const char* name;
    bool removed;
  };
  // A folder is refused even when it is empty, and a missing entry is an error, not a silent
  // success.
  for (const Case& c : {Case{"link", true}, Case{"file", true}, Case{"folder", false}, Case{"missing", false}}) {
    EXPECT_EQ(remove_entry(base / c.name).has_value(), c.removed) << c.name;
  }
  EXPECT_TRUE(fs::exists(base / "target"));  // the link went, not what it named
  // symlink_status looks at the link's own entry without following it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(base / "link")));
  EXPECT_TRUE(fs::is_directory(base / "folder"));
}

TEST(LinkSafeFiles, PrivateFoldersAreCreatedAlongThePathAndAFileInTheWayFails) {
  test_support::TempFolder folder;
  const fs::path base = folder.path();
  // None of the three folders exists yet, so the parents made on the way must get mode 700 just
  // like the last one.
  ASSERT_TRUE(create_private_folders(base / "a" / "b" / "c"));
  EXPECT_EQ(permission_text(base / "a"), "700");
  EXPECT_EQ(permission_text(base / "a" / "b" / "c"), "700");
  EXPECT_TRUE(create_private_folders(base / "a" / "b"));  // existing parts stay as they are
  make_file(base / "file");
  // A regular file in the middle of the path cannot serve as a folder, so the call fails.
  EXPECT_FALSE(create_private_folders(base / "file" / "below"));
}

TEST(LinkSafeFiles, TemporaryNamesAreHiddenInTheFolderAndDifferEachTime) {
  // The test never creates this folder; it compares only the names that are built.
  const fs::path folder = "/data";
  auto first = unique_temporary_name(folder, "layout.json");
  auto second = unique_temporary_name(folder, "layout.json");
  EXPECT_EQ(first.parent_path(), folder);
  EXPECT_TRUE(first.filename().string().starts_with(".layout.json.")) << first;
  EXPECT_TRUE(first.filename().string().ends_with(".tmp")) << first;
  // Two calls with the same arguments must differ, so that two writers of one file do not collide
  // on their temporary name.
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace vornai_vizez_desktop::platform
