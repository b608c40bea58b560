/*
 * Checks what a storage change would do before anything is changed: which target folder it gets,
 * how much space it needs, and why it may be refused. Each preview runs against real folders in a
 * fresh temp folder, and outcome turns it into one string so that table cases can expect a target
 * or an error alike. The copying mode takes the source inventory and depends on its rules, while
 * the future-only mode leaves the files unread. The last test needs volumes of known size and
 * skips itself without them.
 */
#include "sidecar/storage_location/storage_change_preview.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sidecar/storage_location/source_inventory.hpp"
#include "support/file_tree.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::sidecar {
namespace {

namespace fs = std::filesystem;
using test_support::make_fifo;
using test_support::make_file;

// The digest a preview carries when no inventory was taken, as in the future-only mode.
const std::string kEmptyInventoryDigest = inventory_digest({});

struct Folders {
  test_support::TempFolder temp;
  fs::path base = fs::canonical(temp.path());
  fs::path data = base / "data";
  // The chosen folder and the local one stand beside the data root, not inside it, so a case that
  // lays out nothing more has no overlap.
  fs::path chosen = base / "chosen";
  fs::path local = base / "local";
  Folders() {
    fs::create_directory(data);
    fs::create_directory(chosen);
    fs::create_directory(local);
  }
};

// The "target " prefix keeps a success from being mistaken for an error text.
std::string outcome(const StorageResult<StoragePreview>& preview) {
  if (!preview) return preview.error().text();
  return "target " + preview->target_root.string();
}

TEST(StoragePreview, RequiresTheSourceAndAMarginOfAtLeast64MiB) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    StorageChangeMode mode;
    std::uint64_t source;
    std::uint64_t required;
  };
  // Copying needs the source plus a margin, the larger of 64 MiB and a twentieth of the source.
  // For 1 GiB a twentieth is about 51 MiB, so 67'108'864 is added. At 1'342'177'280 both are
  // equal. For 10 GiB the twentieth wins: 10'737'418'240 + 536'870'912 = 11'274'289'152. A sum
  // past the 64-bit range stays at the maximum instead of wrapping to a small number. The
  // future-only mode needs the 64 MiB whatever the source holds.
  const std::vector<Case> cases = {
      {StorageChangeMode::CopyAndSwitch, 0, 67'108'864},
      {StorageChangeMode::CopyAndSwitch, 1'073'741'824, 1'140'850'688},
      {StorageChangeMode::CopyAndSwitch, 1'342'177'280, 1'409'286'144},
      {StorageChangeMode::CopyAndSwitch, 10'737'418'240, 11'274'289'152},
      {StorageChangeMode::CopyAndSwitch, kMax - 1, kMax},
      {StorageChangeMode::FutureOnly, 10'737'418'240, 67'108'864},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(storage_required_bytes(c.mode, c.source), c.required) << c.source;
  }
}

TEST(StoragePreview, ChoosesTheTargetAndRefusesOverlapsAndExistingTargets) {
  const std::string overlap = "storage_path_invalid:source and target overlap";
  const std::string exists = "storage_destination_exists";
  struct Case {
    std::string name;
    std::function<void(Folders&)> lay_out;
    // Functions instead of paths, because each case gets its own temp folder and its paths are
    // unknown until that exists.
    std::function<fs::path(const Folders&)> root;  // the data root
    std::function<fs::path(const Folders&)> chosen;
    std::function<std::string(const Folders&)> expected;
  };
  auto data = [](const Folders& f) { return f.data; };
  auto chosen = [](const Folders& f) { return f.chosen; };
  // The target is the chosen folder with the fixed name appended. A chosen folder that already
  // bears that name, in any letter case, is refused as existing and gets no second level; the
  // whole name has to match, so one ending in " 2" is an ordinary folder.
  const std::vector<Case> cases = {
      {"a plain folder gets the name appended", [](Folders&) {}, data, chosen,
       [](const Folders& f) { return "target " + (f.chosen / "VornAI Daruv").string(); }},
      {"a folder named after the target, other letter cases too", [](Folders& f) {
         fs::create_directory(f.base / "vornai daruv");
       }, data, [](const Folders& f) { return f.base / "vornai daruv"; }, [&](const Folders&) { return exists; }},
      {"the name in capitals", [](Folders& f) { fs::create_directory(f.base / "VORNAI DARUV"); }, data,
       [](const Folders& f) { return f.base / "VORNAI DARUV"; }, [&](const Folders&) { return exists; }},
      {"the name followed by a blank and a digit", [](Folders& f) { fs::create_directory(f.base / "VornAI Daruv 2"); },
       data, [](const Folders& f) { return f.base / "VornAI Daruv 2"; },
       [](const Folders& f) { return "target " + (f.base / "VornAI Daruv 2" / "VornAI Daruv").string(); }},
      {"the data root itself", [](Folders&) {}, data, data, [&](const Folders&) { return overlap; }},
      {"a folder inside the data root", [](Folders& f) { fs::create_directories(f.data / "inner"); }, data,
       [](const Folders& f) { return f.data / "inner"; }, [&](const Folders&) { return overlap; }},
      {"the parent of a data root named VornAI Daruv", [](Folders& f) {
         // The target would be the data root itself, which also exists. The overlap is what gets
         // reported, so it takes precedence over the existing target; the next case shows the same
         // for a target further up.
         fs::create_directory(f.chosen / "VornAI Daruv");
       }, [](const Folders& f) { return f.chosen / "VornAI Daruv"; }, chosen, [&](const Folders&) { return overlap; }},
      {"a target that contains the data root", [](Folders& f) {
         fs::create_directories(f.chosen / "VornAI Daruv" / "nested");
       }, [](const Folders& f) { return f.chosen / "VornAI Daruv" / "nested"; }, chosen,
       [&](const Folders&) { return overlap; }},
      {"a file where the target belongs", [](Folders& f) { make_file(f.chosen / "VornAI Daruv"); }, data, chosen,
       [&](const Folders&) { return exists; }},
      {"a link to a folder where the target belongs", [](Folders& f) {
         fs::create_directory_symlink(f.local, f.chosen / "VornAI Daruv");
       }, data, chosen, [&](const Folders&) { return exists; }},
      {"a dangling link where the target belongs", [](Folders& f) {
         fs::create_symlink(f.base / "gone", f.chosen / "VornAI Daruv");
       }, data, chosen, [](const Folders& f) { return "target " + (f.chosen / "VornAI Daruv").string(); }},
      {"a relative chosen folder", [](Folders&) {}, data, [](const Folders&) { return fs::path("Data"); },
       [](const Folders&) { return std::string("storage_path_invalid:absolute child required"); }},
      {"a chosen folder through a link", [](Folders& f) {
         fs::create_directory_symlink(f.chosen, f.base / "chosen-link");
       }, data, [](const Folders& f) { return f.base / "chosen-link"; },
       [](const Folders&) { return std::string("storage_path_unsafe:directory chain changed"); }},
      {"a missing chosen folder", [](Folders&) {}, data, [](const Folders& f) { return f.base / "missing"; },
       [](const Folders&) { return std::string("storage_io_failed:NotFound"); }},
      {"a missing data root", [](Folders& f) { fs::remove(f.data); }, data, chosen,
       [](const Folders&) { return std::string("storage_io_failed:NotFound"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folders folders;
    c.lay_out(folders);
    // Both modes must give the same answer, and they share one set of folders. That works because
    // a preview creates nothing: a target made by the first would turn the second into
    // "storage_destination_exists".
    for (auto mode : {StorageChangeMode::FutureOnly, StorageChangeMode::CopyAndSwitch}) {
      auto preview = preview_storage_location_change(c.root(folders), c.chosen(folders), mode, folders.local);
      EXPECT_EQ(outcome(preview), c.expected(folders)) << storage_change_mode_wire(mode);
    }
  }
}

TEST(StoragePreview, FutureOnlyReadsNoFileAndCopyInventoriesTheSource) {
  Folders folders;
  make_file(folders.data / "a.txt", "abc");
  fs::create_directories(folders.data / "sub");
  make_file(folders.data / "sub" / "b", std::string(1000, 'b'));
  // A top-level entry named cache is not inventoried, so its 11 bytes are missing from the totals
  // below: two files with 3 + 1000 = 1003 bytes.
  make_file(folders.data / "cache", "left behind");

  auto copy = preview_storage_location_change(folders.data, folders.chosen, StorageChangeMode::CopyAndSwitch,
                                              folders.local);
  ASSERT_TRUE(copy) << copy.error().text();
  // Taken separately, to show that the preview's digest is the one any other inventory of the
  // unchanged folder gives.
  auto inventory = build_source_inventory(folders.data, folders.local);
  ASSERT_TRUE(inventory);
  EXPECT_EQ(copy->mode, StorageChangeMode::CopyAndSwitch);
  EXPECT_EQ(copy->source_root, folders.data);
  EXPECT_EQ(copy->target_root, folders.chosen / "VornAI Daruv");
  EXPECT_EQ(copy->file_count, 2u);
  EXPECT_EQ(copy->source_bytes, 1003u);
  EXPECT_EQ(copy->required_bytes, 1003u + 67'108'864u);
  // The free space depends on the machine, so no exact value can be expected here. The sized
  // volumes in the last test allow that.
  EXPECT_GT(copy->available_bytes, 0u);
  EXPECT_EQ(copy->inventory_sha256, inventory_digest(*inventory));

  // A FIFO in the data root would stop any inventory; future_only never looks.
  make_fifo(folders.data / "pipe");
  auto future = preview_storage_location_change(folders.data, folders.chosen, StorageChangeMode::FutureOnly,
                                                folders.local);
  ASSERT_TRUE(future) << future.error().text();
  EXPECT_EQ(future->file_count, 0u);
  EXPECT_EQ(future->source_bytes, 0u);
  EXPECT_EQ(future->required_bytes, 67'108'864u);
  EXPECT_EQ(future->inventory_sha256, kEmptyInventoryDigest);
  // The same folder with the FIFO in it does stop a copy, which proves that the future-only
  // preview passed by not looking and not because the FIFO was harmless.
  EXPECT_EQ(outcome(preview_storage_location_change(folders.data, folders.chosen, StorageChangeMode::CopyAndSwitch,
                                                    folders.local)),
            "storage_path_unsafe:regular file required");
  // Neither the successful previews nor the refused one may leave a target folder behind.
  EXPECT_FALSE(fs::exists(folders.chosen / "VornAI Daruv"));
}

TEST(StoragePreview, WritesItsReplyWithTheKeysInFieldOrder) {
  // Made-up values that need not fit together: less space is available than required, yet the
  // preview is written out as it stands.
  StoragePreview preview{StorageChangeMode::CopyAndSwitch, "/data/root", "/media/disk/VornAI Daruv", 2, 1003,
                         67'109'867, 1'048'576, kEmptyInventoryDigest};
  auto json = storage_preview_json(preview);
  ASSERT_TRUE(json);
  // Compared as text, because a comparison of parsed objects could miss a change in the order of
  // the keys.
  EXPECT_EQ(json->dump(),
            "{\"mode\":\"copy_and_switch\",\"source_root\":\"/data/root\",\"target_root\":\"/media/disk/VornAI Daruv\","
            "\"file_count\":2,\"source_bytes\":1003,\"required_bytes\":67109867,\"available_bytes\":1048576,"
            "\"inventory_sha256\":\"" + kEmptyInventoryDigest + "\"}");
  // The byte 0xFF cannot occur in UTF-8. Such a path is possible on Linux but has no faithful JSON
  // string, so the reply becomes an error.
  preview.target_root = "/media/\xff/VornAI Daruv";
  EXPECT_EQ(storage_preview_json(preview).error().code, "path contains invalid UTF-8 characters");
}

TEST(StoragePreview, ComparesPlansWithoutTheirFreeSpace) {
  StoragePreview plan{StorageChangeMode::CopyAndSwitch, "/a", "/b/VornAI Daruv", 1, 2, 3, 4, kEmptyInventoryDigest};
  auto again = plan;
  // Free space can change between two previews of untouched folders, so a difference here must not
  // make them different plans.
  again.available_bytes = 5;
  EXPECT_TRUE(same_storage_plan(plan, again));
  // A different inventory digest means that the source files changed, and then the plan is no
  // longer the same even if all counts agree.
  again.inventory_sha256 = std::string(64, '0');
  EXPECT_FALSE(same_storage_plan(plan, again));
}

// Run by storage_sized_volumes.sh inside a mount namespace, with tmpfs volumes of the sizes named below mounted
// in the folder it gives; skipped elsewhere.
TEST(StoragePreview, MeasuresFreeSpaceOnTheChosenFoldersVolume) {
  const char* volumes = std::getenv("VORNAI_TEST_SIZED_VOLUMES");
  if (volumes == nullptr) GTEST_SKIP() << "needs the sized tmpfs volumes";
  Folders folders;
  // Exactly 1 MiB, which makes the copy's requirement 1'048'576 + 67'108'864 = 68'157'440 bytes.
  make_file(folders.data / "one-mebibyte", std::string(1'048'576, 'x'));
  struct Case {
    std::string volume;  // also its size as mounted
    StorageChangeMode mode;
    std::string expected;
  };
  // Space equal to the requirement is enough: 64m passes with nothing to spare, while 65532k is
  // 67'104'768 bytes, 4096 too few. The error names the required bytes first and the available
  // ones second.
  const std::vector<Case> cases = {
      {"128m", StorageChangeMode::FutureOnly, "passes with 134217728"},
      {"64m", StorageChangeMode::FutureOnly, "passes with 67108864"},
      {"65532k", StorageChangeMode::FutureOnly, "storage_space_insufficient:67108864:67104768"},
      {"32m", StorageChangeMode::FutureOnly, "storage_space_insufficient:67108864:33554432"},
      {"32m", StorageChangeMode::CopyAndSwitch, "storage_space_insufficient:68157440:33554432"},
      {"128m", StorageChangeMode::CopyAndSwitch, "passes with 134217728"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.volume + " " + std::string(storage_change_mode_wire(c.mode)));
    // The data root stays in the ordinary temp folder, so the expected numbers can come only from
    // measuring the chosen folder's volume. Creating the folder again for a volume used twice is
    // no error.
    fs::path chosen = fs::path(volumes) / c.volume / "chosen";
    fs::create_directories(chosen);
    auto preview = preview_storage_location_change(folders.data, chosen, c.mode, folders.local);
    EXPECT_EQ(preview ? "passes with " + std::to_string(preview->available_bytes) : preview.error().text(),
              c.expected);
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::sidecar
