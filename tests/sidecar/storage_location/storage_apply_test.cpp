/*
 * Runs the apply and rollback steps of a storage root change against real folders under a
 * temporary directory. The Move fixture lays out a source root and an empty chosen folder; a plan
 * is made from them and handed to apply, and tests can alter the disk or the plan in between.
 * Results are judged by what is on disk afterwards: the target tree, the location document naming
 * the active root, the journal, and staging folders under the chosen folder. Refusals are compared
 * by their exact error text. Two tests need a failure that only a special environment can cause,
 * so they skip themselves unless an environment variable is set.
 */
#include "sidecar/storage_location/storage_change_apply.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/testing/manual_clock.hpp"
#include "sidecar/storage_location/checked_path.hpp"
#include "sidecar/storage_location/storage_change_preview.hpp"
#include "support/file_tree.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::sidecar {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;

using test_support::make_nested_file;

// Every file and folder under `root` as "path" or "path=content", sorted, leaving out what `skip` names.
std::vector<std::string> tree(const fs::path& root, std::function<bool(const fs::path&)> skip = nullptr) {
  std::vector<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    auto relative = it->path().lexically_relative(root);
    if (skip && skip(relative)) {
      // Skipping a folder drops its whole subtree, so recursion is switched off before moving on;
      // `continue` alone would still descend into it.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    // The trailing slash keeps an empty folder visible and distinct from an empty file: "cache/"
    // against "meetings/empty.txt=".
    lines.push_back(it->is_directory() ? relative.string() + "/" : relative.string() + "=" + read_file(it->path()));
  }
  // Directory iteration has no defined order, so two trees can only be compared once sorted.
  std::sort(lines.begin(), lines.end());
  return lines;
}

nlohmann::json read_json(const fs::path& path) { return nlohmann::json::parse(read_file(path)); }

// A source root, a chosen folder and a place for the two documents, all inside one temporary
// folder. The members initialise each other in declaration order, so `temp` and `base` have to
// stay first.
struct Move {
  test_support::TempFolder temp;
  // Made canonical because the checked path code refuses a path that runs through a link, and the
  // temporary folder itself may be reached through one.
  fs::path base = fs::canonical(temp.path());
  fs::path local_data = base / "local";
  fs::path source = base / "data";
  fs::path chosen = base / "chosen";
  // The folder that the move makes inside `chosen`. It is not created here, since a target that
  // already exists is refused.
  fs::path target = chosen / "VornAI Daruv";
  // Only the parent folder of these two documents is created up front, so the existence of either
  // file shows that something wrote it.
  fs::path location = base / "roaming" / "storage-location.json";
  fs::path journal = base / "roaming" / "storage-migration-journal.json";
  platform::ManualClock clock;

  // Four files are meant to be copied: notes.db (3 bytes), m1.json (8), empty.txt (0) and
  // audio.raw (3), 14 bytes in all. The token and the model sit under "cache" but outside
  // "cache/capture", so they stay behind.
  Move() {
    fs::create_directories(local_data);
    fs::create_directories(chosen);
    fs::create_directories(base / "roaming");
    make_nested_file(source / "notes.db", "abc");
    make_nested_file(source / "meetings" / "2026" / "m1.json", "{\"id\":1}");
    make_nested_file(source / "meetings" / "empty.txt", "");
    make_nested_file(source / "cache" / "api-session.token", "secret-token");
    make_nested_file(source / "cache" / "models" / "big.bin", "model");
    make_nested_file(source / "cache" / "capture" / "s1" / "audio.raw", "pcm");
  }
  // `chosen` is read at the time of the call, so a test can aim the move at another volume by
  // assigning it first.
  StoragePreview plan(StorageChangeMode mode) {
    auto preview = preview_storage_location_change(source, chosen, mode, local_data);
    EXPECT_TRUE(preview) << preview.error().text();
    return *preview;
  }
  StorageResult<StorageChangeResult> apply(const StoragePreview& plan) {
    return apply_storage_location_change(plan, location, journal, local_data, clock);
  }
  // Staging folders are made directly inside `chosen`, next to the target, and are recognised by
  // their name prefix alone.
  std::vector<fs::path> staging_folders() {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(chosen)) {
      if (entry.path().filename().string().starts_with(".vornai-migration-")) found.push_back(entry.path());
    }
    return found;
  }
};

// Skip rule for `tree` that mirrors what a copy leaves out: everything under "cache" except
// "cache/capture". For example "cache/models/big.bin" has "models" as its second part and is left
// out, while "cache/capture/s1/audio.raw" and "notes.db" are kept.
bool left_behind(const fs::path& relative) {
  auto first = relative.begin();
  if (*first != "cache") return false;
  // The "cache" folder itself is kept. This has to come before the second part is read, because a
  // path of one part has none.
  if (relative == "cache") return false;
  return *std::next(first) != "capture";
}

TEST(StorageApply, CopyAndSwitchCopiesEveryKeptFileAndNamesTheNewRoot) {
  Move move;
  // Taken before the plan, so the later comparison covers writes by the preview as well as by the
  // apply.
  const auto before = tree(move.source);
  auto plan = move.plan(StorageChangeMode::CopyAndSwitch);
  auto result = move.apply(plan);
  ASSERT_TRUE(result) << result.error().text();

  EXPECT_EQ(tree(move.target), tree(move.source, left_behind));
  EXPECT_TRUE(fs::is_directory(move.target / "cache"));
  EXPECT_FALSE(fs::exists(move.target / "cache" / "api-session.token"));
  EXPECT_EQ(tree(move.source), before) << "the old root is never written";
  EXPECT_TRUE(move.staging_folders().empty()) << "the staging folder became the target";

  auto reply = storage_change_result_json(*result);
  ASSERT_TRUE(reply);
  // Compared as dumped text, so the order of the keys counts as well as their values. The empty
  // file adds one to the file count and nothing to the bytes.
  EXPECT_EQ(reply->dump(), nlohmann::ordered_json({{"active_root", move.target.string()},
                                                   {"previous_root", move.source.string()},
                                                   {"mode", "copy_and_switch"},
                                                   {"file_count", 4},
                                                   {"copied_bytes", 3 + 8 + 0 + 3},
                                                   {"inventory_sha256", plan.inventory_sha256},
                                                   {"source_retained_for_rollback", true},
                                                   {"restart_required", true}})
                              .dump());

  // The manual clock stands still until it is advanced, so the time read here is the same one the
  // apply wrote into its documents.
  const auto at = move.clock.wall_now_ms();
  // The whole text is compared, including indentation and the final newline.
  EXPECT_EQ(read_file(move.location), "{\n  \"schema_version\": 1,\n  \"active_root\": \"" + move.target.string() +
                                          "\",\n  \"previous_root\": \"" + move.source.string() +
                                          "\",\n  \"updated_at_unix_ms\": " + std::to_string(at) + "\n}\n");
  auto journal = read_json(move.journal);
  EXPECT_EQ(journal["status"], "COMMITTED");
  // A committed journal names no staging folder, as that folder has been renamed to the target by
  // then.
  EXPECT_EQ(journal["staging_root"], nullptr);
  EXPECT_EQ(journal["mode"], "copy_and_switch");
  // The operation id is built from the process id and the wall clock time in milliseconds.
  EXPECT_EQ(journal["operation_id"], "storage-" + std::to_string(::getpid()) + "-" + std::to_string(at));
  EXPECT_EQ(journal["inventory_sha256"], plan.inventory_sha256);
  EXPECT_EQ(journal["file_count"], 4);
}

TEST(StorageApply, FutureOnlyCreatesAnEmptyTargetWithItsCache) {
  Move move;
  auto plan = move.plan(StorageChangeMode::FutureOnly);
  auto result = move.apply(plan);
  ASSERT_TRUE(result) << result.error().text();
  // The source still holds all its files; this mode carries none of them over and makes only the
  // "cache" folder.
  EXPECT_EQ(tree(move.target), (std::vector<std::string>{"cache/"}));
  EXPECT_EQ(result->file_count, 0u);
  EXPECT_EQ(result->copied_bytes, 0u);
  // The digest is that of an empty inventory, not of the files that stay in the source.
  EXPECT_EQ(result->inventory_sha256, inventory_digest({}));
  EXPECT_EQ(result->mode, StorageChangeMode::FutureOnly);
  EXPECT_EQ(read_json(move.journal)["status"], "COMMITTED");
  EXPECT_EQ(read_json(move.location)["active_root"], move.target.string());
  EXPECT_TRUE(move.staging_folders().empty());
}

TEST(StorageApply, ARootWithOnlyItsCacheStillGoesThroughEveryStep) {
  Move move;
  // Replaces the fixture's source with one whose only file is left out of a copy. The inventory is
  // then empty although the mode is a copy, and the move still has to reach COMMITTED.
  fs::remove_all(move.source);
  make_nested_file(move.source / "cache" / "api-session.token", "t");
  auto result = move.apply(move.plan(StorageChangeMode::CopyAndSwitch));
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(result->copied_bytes, 0u);
  EXPECT_EQ(tree(move.target), (std::vector<std::string>{"cache/"}));
  EXPECT_EQ(read_json(move.journal)["status"], "COMMITTED");
}

// Changes between the plan and the apply, and what the apply leaves behind for each.
TEST(StorageApply, RefusesAPlanTheDiskNoLongerMatches) {
  // `change` runs after the plan is made and may alter the disk, the plan or both; `error` is the
  // full text expected from the apply.
  struct Case {
    std::string name;
    StorageChangeMode mode;
    std::function<void(Move&, StoragePreview&)> change;
    std::string error;
  };
  // The changed file keeps its length, "abc" to "abd", so comparing sizes alone would miss it. A
  // plan whose mode was altered is refused with the same error as a changed source.
  const std::vector<Case> cases = {
      {"a file changed", StorageChangeMode::CopyAndSwitch,
       [](Move& m, StoragePreview&) { make_nested_file(m.source / "notes.db", "abd"); }, "storage_source_changed"},
      {"a file added", StorageChangeMode::CopyAndSwitch,
       [](Move& m, StoragePreview&) { make_nested_file(m.source / "new.txt", "n"); }, "storage_source_changed"},
      {"a file removed", StorageChangeMode::CopyAndSwitch,
       [](Move& m, StoragePreview&) { fs::remove(m.source / "notes.db"); }, "storage_source_changed"},
      {"another mode", StorageChangeMode::CopyAndSwitch,
       [](Move&, StoragePreview& p) { p.mode = StorageChangeMode::FutureOnly; }, "storage_source_changed"},
      {"the target made meanwhile", StorageChangeMode::FutureOnly,
       [](Move& m, StoragePreview&) { fs::create_directory(m.target); }, "storage_destination_exists"},
      {"a target without a parent", StorageChangeMode::FutureOnly,
       [](Move&, StoragePreview& p) { p.target_root = "/"; }, "storage_path_invalid:target parent missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh fixture, so a change made for one cannot cause the refusal of the
    // next.
    Move move;
    auto plan = move.plan(c.mode);
    const auto before = tree(move.source);
    c.change(move, plan);
    auto result = move.apply(plan);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
    // These refusals come before anything is recorded: no location document, no journal and no
    // staging folder.
    EXPECT_FALSE(fs::exists(move.location));
    EXPECT_FALSE(fs::exists(move.journal));
    EXPECT_TRUE(move.staging_folders().empty());
  }
}

TEST(StorageApply, AppliesAPlanWhoseFreeSpaceWasDifferent) {
  Move move;
  auto plan = move.plan(StorageChangeMode::CopyAndSwitch);
  // Free space shifts whenever other programs write to the volume, so it is not among the values
  // that must still match at the apply.
  plan.available_bytes += 12345;
  EXPECT_TRUE(move.apply(plan));
}

// A copy refuses a file put in place of the inventoried one, even with the same content, before creating
// anything of it; and it never writes over a file already in the staging folder.
TEST(StorageApply, CopyRefusesASwappedSourceAndAnExistingDestination) {
  Move move;
  auto inventory = build_source_inventory(move.source, move.local_data);
  ASSERT_TRUE(inventory);
  // The inventory is ordered by relative path, which puts "notes.db" last, after the entries under
  // "cache" and "meetings".
  const InventoryEntry& notes = inventory->back();
  ASSERT_EQ(notes.relative_path, "notes.db");
  auto root = open_checked_directory(move.source);
  ASSERT_TRUE(root);
  const fs::path staging = move.chosen / ".vornai-migration-test";
  fs::create_directory(staging);
  auto staging_folder = open_checked_directory(staging);
  ASSERT_TRUE(staging_folder);
  // Collects the folders the copier makes. The same list is passed to both copiers below, so its
  // final content also shows what the refused copies added.
  CreatedFolders created;

  // The new file has the same bytes, but renaming it into place makes it a different file from the
  // one in the inventory. Matching content is therefore not enough for the copy.
  make_nested_file(move.base / "swap", "abc");
  fs::rename(move.base / "swap", move.source / "notes.db");
  auto swapped = InventoryFileCopier(root->handle.get(), *staging_folder, created).copy_inventory_file(notes);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().text(), "storage_source_changed");
  EXPECT_FALSE(fs::exists(staging / "notes.db"));

  // A new inventory describes the swapped file, so the next refusal can only come from the file
  // already in the staging folder.
  auto again = build_source_inventory(move.source, move.local_data);
  ASSERT_TRUE(again);
  make_nested_file(staging / "notes.db", "keep");
  InventoryFileCopier copier(root->handle.get(), *staging_folder, created);
  auto existing = copier.copy_inventory_file(again->back());
  ASSERT_FALSE(existing);
  EXPECT_EQ(existing.error().text(), "storage_io_failed:AlreadyExists");
  EXPECT_EQ(read_file(staging / "notes.db"), "keep");

  // Nested folders are made and listed for the flush, in creation order.
  ASSERT_TRUE(copier.copy_inventory_file(again->front()));
  EXPECT_EQ(again->front().relative_path, "cache/capture/s1/audio.raw");
  // Parents come before their children, and neither refused copy has added an entry.
  EXPECT_EQ(created, (CreatedFolders{staging / "cache", staging / "cache" / "capture", staging / "cache" / "capture" / "s1"}));
  EXPECT_EQ(read_file(staging / "cache" / "capture" / "s1" / "audio.raw"), "pcm");
}

TEST(StorageApply, TheStagingRenameNeverReplacesAFolder) {
  test_support::TempFolder temp;
  fs::create_directory(temp.path() / "staging");
  // Both folders are empty on purpose: a plain POSIX rename would silently replace an empty target
  // folder, so this call has to refuse on its own account.
  fs::create_directory(temp.path() / "target");
  auto renamed = platform::rename_without_replacing(temp.path() / "staging", temp.path() / "target");
  ASSERT_FALSE(renamed);
  EXPECT_EQ(renamed.error(), std::errc::file_exists);
  EXPECT_TRUE(fs::exists(temp.path() / "staging"));
}

TEST(StorageRollback, SwapsTheRootsBackAndForth) {
  Move move;
  ASSERT_TRUE(move.apply(move.plan(StorageChangeMode::CopyAndSwitch)));
  // A rollback exchanges the two roots in the document and moves no files. It works in both
  // directions here because the copy left the source in place, so each root still exists when it
  // becomes the active one.
  auto first = rollback_storage_preference(move.location, move.clock);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(read_json(move.location)["active_root"], move.source.string());
  EXPECT_EQ(read_json(move.location)["previous_root"], move.target.string());
  auto second = rollback_storage_preference(move.location, move.clock);
  ASSERT_TRUE(second);
  EXPECT_EQ(read_json(move.location)["active_root"], move.target.string());
  EXPECT_EQ(read_json(move.location)["previous_root"], move.source.string());
}

TEST(StorageRollback, RefusesWithoutARootToGoBackTo) {
  struct Case {
    std::string name;
    std::function<void(Move&)> set_up;
    std::string error;
  };
  // The first two cases fail on the document itself. In the last the document is well formed, but
  // it names a folder that is never created, so the lookup of that folder fails.
  const std::vector<Case> cases = {
      {"no document", [](Move&) {}, "storage_preference_invalid"},
      {"no previous root",
       [](Move& m) { ASSERT_TRUE(write_storage_preference(m.location, m.source, std::nullopt, m.clock)); },
       "storage_preference_invalid"},
      {"a previous root that is gone",
       [](Move& m) { ASSERT_TRUE(write_storage_preference(m.location, m.source, m.base / "gone", m.clock)); },
       "storage_io_failed:NotFound"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Move move;
    c.set_up(move);
    // Taken after the set-up, so a refused rollback must leave the document exactly as the set-up
    // wrote it, or still absent.
    const std::string before = fs::exists(move.location) ? read_file(move.location) : "";
    auto result = rollback_storage_preference(move.location, move.clock);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
    EXPECT_EQ(fs::exists(move.location) ? read_file(move.location) : "", before);
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::sidecar

namespace vornai_vizez_desktop::sidecar {
namespace {

// Run by sidecar.storage_committed_journal_failure under strace, which fails the third rename of the process: in
// a "future_only" move that is the COMMITTED journal's replace, after "storage-location.json" named the new root.
TEST(StorageApply, ACommittedJournalThatCannotBeWrittenLeavesTheChangeMade) {
  if (std::getenv("VORNAI_THIRD_RENAME_FAILS") == nullptr) GTEST_SKIP() << "runs under strace fault injection";
  Move move;
  auto plan = move.plan(StorageChangeMode::FutureOnly);
  auto result = move.apply(plan);
  // Once the location document names the new root the change counts as made, so the apply reports
  // success even though its last journal write failed.
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(read_json(move.location)["active_root"], move.target.string());
  // The journal keeps the state written before the switch, because the replace that would have
  // said COMMITTED never happened.
  EXPECT_EQ(read_json(move.journal)["status"], "SWITCHING");
}

// Run by storage_sized_volumes.sh, with tmpfs volumes that have room for the bytes but not for every file and
// folder of the copy; skipped elsewhere. The staging folder made before the failure stays, as every created folder
// does.
TEST(StorageApply, ATargetOutOfFilesIsStorageFull) {
  const char* volumes = std::getenv("VORNAI_TEST_SIZED_VOLUMES");
  if (volumes == nullptr) GTEST_SKIP() << "needs the sized tmpfs volumes";
  // Four inodes run out at a folder of the copy, six at its first file.
  for (std::string volume : {"inodes-4", "inodes-6"}) {
    SCOPED_TRACE(volume);
    Move move;
    // Only the destination moves to the small volume; the source and both documents stay in the
    // temporary folder. With six inodes, the volume's root, "chosen", the staging folder, "cache",
    // "capture" and "s1" use them all, so audio.raw, the first file in inventory order, finds none
    // left.
    move.chosen = fs::path(volumes) / volume / "chosen";
    move.target = move.chosen / "VornAI Daruv";
    fs::create_directories(move.chosen);
    // Writes a document before the move, so the test can show that a failed copy leaves an
    // existing preference byte for byte as it was.
    auto kept = write_storage_preference(move.location, move.source, std::nullopt, move.clock);
    ASSERT_TRUE(kept) << kept.error().text();
    const auto document = read_file(move.location);
    const auto before = tree(move.source);

    auto result = move.apply(move.plan(StorageChangeMode::CopyAndSwitch));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "storage_io_failed:StorageFull");
    EXPECT_EQ(read_file(move.location), document);
    EXPECT_EQ(tree(move.source), before);
    // The target name appears only when a complete staging folder is renamed to it, so a copy that
    // stops halfway never shows up there.
    EXPECT_FALSE(fs::exists(move.target));
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::sidecar
