/*
 * Checks how a data folder is listed and hashed: which files count, in which order, and how the
 * listing becomes one digest. The table cases build a small tree in a fresh Root, run
 * build_source_inventory on it and flatten the result with listing, so a refusal and a success are
 * both compared as one string. The last two tests alter a file from a second thread while it is
 * being read. That thread has to be stopped and joined before the test leaves its scope.
 */
#include "sidecar/storage_location/source_inventory.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sha256.hpp"
#include "support/file_tree.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::sidecar {
namespace {

namespace fs = std::filesystem;
using test_support::make_fifo;
using test_support::make_file;

// SHA-256 of zero bytes. It serves for an empty file and also for an empty inventory, since
// without entries the digest gets no input.
constexpr const char* kEmptySha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kAbcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The result is unwrapped without a check, so the digits must be a digest that from_text accepts,
// such as the two constants above.
platform::Sha256Hex hex(std::string_view digits) { return platform::Sha256Hex::from_text(digits).value(); }

struct Root {
  // Declared first because base is computed from it and members are initialised in declaration
  // order.
  test_support::TempFolder temp;
  // Resolved up front: the inventory refuses a root reached through a link with "directory chain
  // changed", so a temp folder lying behind a link would spoil the cases that expect a listing.
  fs::path base = fs::canonical(temp.path());
  fs::path data = base / "data";
  fs::path local = base / "local";  // the application's local data folder, unrelated unless a case says so
  Root() {
    fs::create_directory(data);
    fs::create_directory(local);
  }
};

// Gives the error text on failure, otherwise each path with its size, as in "a/b 2;a.txt 1;". The
// entries keep their order, so a comparison checks the sorting too. An empty inventory gives an
// empty string.
std::string listing(const StorageResult<SourceInventory>& inventory) {
  if (!inventory) return inventory.error().text();
  std::string text;
  for (const auto& entry : *inventory) text += entry.relative_path + " " + std::to_string(entry.size) + ";";
  return text;
}

void make_socket(const fs::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // Zeroed so that the path is terminated: the copy below adds no terminator and stops one byte
  // before the end of sun_path, leaving at least one zero.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.native().copy(address.sun_path, sizeof(address.sun_path) - 1);
  // Binding is what creates the socket's entry in the file system. Closing the descriptor does not
  // remove it, so the inventory still meets a socket there.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
}

TEST(StorageInventory, WorkedExampleGivesItsEntryAndDigest) {
  Root root;
  make_file(root.data / "a.txt", "abc");
  auto inventory = build_source_inventory(root.data, root.local);
  ASSERT_TRUE(inventory) << inventory.error().text();
  ASSERT_EQ(inventory->size(), 1u);
  EXPECT_EQ((*inventory)[0], (InventoryEntry{"a.txt", hex(kAbcSha256), 3, {}}));
  // The digest input here is the name, a zero byte, the size as 03 and seven zero bytes, the 64
  // hex digits and a line feed: 5 + 1 + 8 + 64 + 1 = 79 bytes.
  EXPECT_EQ(inventory_digest(*inventory), "94e4f96fc45cbcc4dddc4bf49b74ae8b3b0ca4599a9886b897e54b79a242fb68");
  EXPECT_EQ(inventory_digest({}), kEmptySha256);
}

TEST(StorageInventory, DigestJoinsNamesWithOneBackslashAndWritesSizesLittleEndian) {
  // The digest input written out by hand: names joined by 0x5C, 0x00, eight size bytes low first, digest, LF.
  SourceInventory inventory = {
      {"sub/file.bin", hex(kAbcSha256), 0x0102030405060708ull, {}},
      {"z", hex(kEmptySha256), 0, {}},
  };
  // The first size holds no zero byte, so a plain literal can carry it, and its eight bytes all
  // differ, so a wrong byte order shows. The size 0 needs a counted string, because a literal
  // appended as a C string would end at its first zero.
  std::string input = std::string("sub\\file.bin") + '\0' + "\x08\x07\x06\x05\x04\x03\x02\x01" + kAbcSha256 + "\n" +
                      "z" + '\0' + std::string(8, '\0') + kEmptySha256 + "\n";
  platform::Sha256 expected;
  expected.update(input);
  EXPECT_EQ(inventory_digest(inventory), expected.finish_hex());
}

TEST(StorageInventory, OrdersPartByPartByBytes) {
  Root root;
  make_file(root.data / "a.txt", "1");
  fs::create_directory(root.data / "a");
  make_file(root.data / "a" / "b", "22");
  make_file(root.data / "B.txt", "333");
  fs::create_directory(root.data / "a-b");
  make_file(root.data / "a-b" / "c", "");
  make_file(root.data / "\xc3\xa9", "4");  // U+00E9 sorts after every ASCII name
  // The first parts decide: "a" is a prefix of "a-b" and of "a.txt", so a/b comes before both.
  // Compared as whole strings the order would be a-b/c, a.txt, a/b, since '-' is 0x2D, '.' is 0x2E
  // and '/' is 0x2F. B.txt leads because capitals have lower byte values than small letters.
  EXPECT_EQ(listing(build_source_inventory(root.data, root.local)), "B.txt 3;a/b 2;a-b/c 0;a.txt 1;\xc3\xa9 1;");

  // Names that tie on their first 8 bytes, lead one another or differ only beyond them, and bytes above 0x7F
  // before and after the eighth, made in an order unlike the sorted one.
  const std::vector<std::string> names = {
      "recording-10", "recording-9", "recording-1", "recording-", "recordin", "recordinh", "recordi",
      "\xc3\xa9t\xc3\xa9", "recordin\xff", "\xff", "recording-1.wav", "Recording", "r",
  };
  // With one shared folder all these paths begin with the same part, so sorting the bare names
  // gives the order that a part-by-part comparison must give.
  fs::create_directory(root.data / "names");
  for (const auto& name : names) make_file(root.data / "names" / name, "");
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());  // std::string compares unsigned bytes
  std::string expected;
  for (const auto& name : sorted) expected += "names/" + name + " 0;";
  auto inventory = build_source_inventory(root.data, root.local);
  ASSERT_TRUE(inventory) << inventory.error().text();
  // The files of the first half are still in the data root; their entries are dropped so that only
  // the names folder is compared. Removing entries does not disturb the order of the rest.
  inventory->erase(std::remove_if(inventory->begin(), inventory->end(),
                                  [](const InventoryEntry& e) { return !e.relative_path.starts_with("names/"); }),
                   inventory->end());
  EXPECT_EQ(listing(*inventory), expected);

  struct Case {
    fs::path a, b;
    bool less;
  };
  // Pairs are tried in both directions, and a/b against itself must give false, as sorting
  // requires of a strict order. "a" precedes "a/b" because the path that runs out of parts first
  // is the lesser.
  const std::vector<Case> cases = {
      {"a/b", "a.txt", true},   {"a.txt", "a/b", false}, {"B.txt", "a.txt", true},
      {"a", "a/b", true},       {"a/b", "a", false},     {"a/b", "a/b", false},
      {"z", "\xc3\xa9", true},  {"a/\xff", "a/z", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inventory_path_less(c.a, c.b), c.less) << c.a << " < " << c.b;
  }
}

TEST(StorageInventory, LeavesOutTheCacheButKeepsUnfinishedRecordings) {
  struct Case {
    std::string name;
    std::function<void(const Root&)> lay_out;
    // When true, the data root is also passed as the application's local data folder; native-temp
    // and local-meeting-bot are left out in that case but listed in any other root.
    bool root_is_local_data_folder;
    std::string expected;
  };
  // The top-level entry spelled exactly "cache" is left out whatever its type, except for what
  // lies in cache/capture. "Cache" and "sub/cache" count as ordinary folders. Folders yield no
  // entries of their own, so an empty one leaves no trace.
  const std::vector<Case> cases = {
      {"only a cache", [](const Root& r) {
         fs::create_directories(r.data / "cache" / "deep");
         make_file(r.data / "cache" / "api-session.token", "secret");
         make_file(r.data / "cache" / "deep" / "x", "x");
       }, false, ""},
      {"a file named cache", [](const Root& r) { make_file(r.data / "cache", "x"); }, false, ""},
      {"a link named cache", [](const Root& r) {
         // The folder behind the link has a capture folder of its own, so following the link would
         // show up as an entry cache/capture/x.
         fs::create_directories(r.base / "elsewhere" / "capture");
         make_file(r.base / "elsewhere" / "capture" / "x", "x");
         fs::create_directory_symlink(r.base / "elsewhere", r.data / "cache");
       }, false, ""},
      {"other letter case and deeper caches", [](const Root& r) {
         fs::create_directories(r.data / "Cache");
         make_file(r.data / "Cache" / "x", "x");
         fs::create_directories(r.data / "sub" / "cache");
         make_file(r.data / "sub" / "cache" / "y", "yy");
       }, false, "Cache/x 1;sub/cache/y 2;"},
      {"recordings in cache/capture", [](const Root& r) {
         fs::create_directories(r.data / "cache" / "capture" / "session-1");
         make_file(r.data / "cache" / "capture" / "session-1" / "audio.wav", "wav");
         // The lock file is listed along with the recording although it is empty. It comes first
         // because a dot is 0x2E and the letter a is 0x61.
         make_file(r.data / "cache" / "capture" / "session-1" / ".recovery-session.lock", "");
         make_file(r.data / "cache" / "other", "o");
       }, false, "cache/capture/session-1/.recovery-session.lock 0;cache/capture/session-1/audio.wav 3;"},
      {"empty files and folders", [](const Root& r) {
         make_file(r.data / "empty", "");
         fs::create_directories(r.data / "hollow" / "deeper");
       }, false, "empty 0;"},
      {"host folders in the default root", [](const Root& r) {
         fs::create_directories(r.data / "native-temp");
         make_file(r.data / "native-temp" / "t", "t");
         fs::create_directories(r.data / "local-meeting-bot" / "profile");
         make_file(r.data / "local-meeting-bot" / "profile" / "Cookies", "c");
         make_file(r.data / "notes.db", "n");
       }, true, "notes.db 1;"},
      {"the same names in another root", [](const Root& r) {
         fs::create_directories(r.data / "native-temp");
         make_file(r.data / "native-temp" / "t", "t");
         fs::create_directories(r.data / "local-meeting-bot");
         make_file(r.data / "local-meeting-bot" / "l", "l");
       }, false, "local-meeting-bot/l 1;native-temp/t 1;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Root root;
    c.lay_out(root);
    auto inventory = build_source_inventory(root.data, c.root_is_local_data_folder ? root.data : root.local);
    EXPECT_EQ(listing(inventory), c.expected);
    // The cases that leave everything out must also agree on the digest: skipped entries may not
    // leak into it.
    if (inventory && inventory->empty()) {
      EXPECT_EQ(inventory_digest(*inventory), kEmptySha256);
    }
  }
}

// Runs under `timeout 5` as well: a FIFO that were opened for reading would block the inventory for good.
TEST(StorageInventory, RefusesLinksAndSpecialFilesWithoutWaiting) {
  const std::string link = "storage_path_unsafe:inventory contains link";
  const std::string regular = "storage_path_unsafe:regular file required";
  struct Case {
    std::string name;
    std::function<void(const Root&)> lay_out;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a link to a file inside", [](const Root& r) {
         make_file(r.data / "real", "r");
         fs::create_symlink(r.data / "real", r.data / "alias");
       }, link},
      {"a folder link deep down", [](const Root& r) {
         fs::create_directories(r.data / "a" / "b");
         // The link points back to its own ancestor, so an inventory that followed it would go
         // round in a circle.
         fs::create_directory_symlink(r.data / "a", r.data / "a" / "b" / "up");
       }, link},
      {"a dangling link", [](const Root& r) { fs::create_symlink(r.base / "gone", r.data / "dangling"); }, link},
      {"a link among recordings", [](const Root& r) {
         fs::create_directories(r.data / "cache" / "capture");
         make_file(r.base / "outside", "o");
         fs::create_symlink(r.base / "outside", r.data / "cache" / "capture" / "take");
       }, link},
      {"a capture folder that is a link", [](const Root& r) {
         fs::create_directories(r.data / "cache");
         fs::create_directories(r.base / "elsewhere");
         // A link in place of cache is skipped, but one in place of capture is an error: skipping
         // it could leave recordings out without notice.
         fs::create_directory_symlink(r.base / "elsewhere", r.data / "cache" / "capture");
       }, link},
      {"a FIFO", [](const Root& r) { make_fifo(r.data / "pipe"); }, regular},
      {"a FIFO deep down", [](const Root& r) {
         fs::create_directories(r.data / "x" / "y");
         make_fifo(r.data / "x" / "y" / "pipe");
       }, regular},
      {"a socket", [](const Root& r) { make_socket(r.data / "sock"); }, regular},
      {"the root given through a link", [](const Root& r) {
         fs::create_directory_symlink(r.data, r.base / "data-link");
       }, "storage_path_unsafe:directory chain changed"},
      {"a missing root", [](const Root& r) { fs::remove(r.data); }, "storage_io_failed:NotFound"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Root root;
    c.lay_out(root);
    // Just one case creates data-link, and it wants the inventory started through that link; the
    // others start at the real data root.
    fs::path given = fs::exists(root.base / "data-link") ? root.base / "data-link" : root.data;
    EXPECT_EQ(listing(build_source_inventory(given, root.local)), c.expected);
  }
}

TEST(StorageInventory, HashesOnlyARegularFileAtTheGivenPath) {
  Root root;
  make_file(root.data / "file", "abc");
  fs::create_symlink(root.data / "file", root.data / "link");
  make_fifo(root.data / "pipe");
  struct Case {
    fs::path path;
    std::string expected;
  };
  // A link is refused here even though it leads to a regular file, and with the same text as a
  // folder or a FIFO. The inventory, by contrast, has a message of its own for links.
  const std::vector<Case> cases = {
      {root.data / "file", std::string("3 ") + kAbcSha256},
      {root.data / "link", "storage_path_unsafe:regular file required"},
      {root.data, "storage_path_unsafe:regular file required"},
      {root.data / "pipe", "storage_path_unsafe:regular file required"},
      {root.data / "missing", "storage_io_failed:NotFound"},
  };
  for (const auto& c : cases) {
    auto digest = hash_regular_file(c.path);
    EXPECT_EQ(digest ? std::to_string(digest->size) + " " + std::string(digest->sha256.text()) : digest.error().text(),
              c.expected)
        << c.path;
  }
}

TEST(StorageInventory, AFileSwappedForALinkIsNeverFollowed) {
  Root root;
  make_file(root.base / "secret", "outside the data root");
  make_file(root.data / "file", "inside");
  // The digest to watch for later. The two contents differ, so it can turn up in an inventory only
  // if the link was followed.
  auto secret = hash_regular_file(root.base / "secret");
  ASSERT_TRUE(secret);

  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    // One round takes the name through four states: gone, a link, gone again, and a new regular
    // file. An inventory may meet any of them, also between its listing and its open.
    while (!stop) {
      fs::remove(root.data / "file");
      fs::create_symlink(root.base / "secret", root.data / "file");
      fs::remove(root.data / "file");
      make_file(root.data / "file", "inside");
    }
  });
  int refused = 0;
  // While the swapper runs, checks in this loop use EXPECT: an ASSERT would return from the test,
  // and destroying a std::thread that is still joinable terminates the process.
  for (int i = 0; i < 2000; ++i) {
    auto inventory = build_source_inventory(root.data, root.local);
    if (!inventory) {
      // Caught between the listing and the open: the name is gone, or is the link.
      std::string text = inventory.error().text();
      EXPECT_TRUE(text == "storage_path_unsafe:inventory contains link" || text == "storage_io_failed:NotFound")
          << text;
      ++refused;
      continue;
    }
    // A listing without the file, or with it not yet fully written, is acceptable, so nothing is
    // expected of the entries beyond not being the secret.
    for (const auto& entry : *inventory) EXPECT_NE(entry.sha256, secret->sha256);
  }
  stop = true;
  swapper.join();
  // Recorded but not checked, since how often the race is met depends on scheduling.
  RecordProperty("refused", refused);
}

TEST(StorageInventory, AGrowingFileIsListedWithTheBytesActuallyRead) {
  Root root;
  const fs::path file = root.data / "growing";
  make_file(file, std::string(4 * 1024 * 1024, 'a'));
  std::atomic<bool> stop{false};
  std::thread appender([&] {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    while (!stop) {
      out << std::string(4096, 'b');
      out.flush();
    }
  });
  // The appender is told to stop only after this returns, so the reading has to come to an end by
  // itself while the file may still be growing.
  auto digest = hash_regular_file(file);
  stop = true;
  appender.join();
  ASSERT_TRUE(digest) << digest.error().text();
  // Read after the join, when the file no longer changes. Bytes are only ever appended, so the
  // first digest->size bytes are still the ones that were hashed.
  std::string content = test_support::read_file(file);
  ASSERT_GE(content.size(), digest->size);
  // The initial 4 MiB were complete before the appender started, so they must all be included; how
  // much of the appended part is seen is left open.
  EXPECT_GE(digest->size, 4u * 1024 * 1024);
  platform::Sha256 prefix;
  prefix.update(std::string_view(content).substr(0, digest->size));
  EXPECT_EQ(digest->sha256.text(), prefix.finish_hex());
}

}  // namespace
}  // namespace vornai_vizez_desktop::sidecar
