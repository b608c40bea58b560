/*
 * Checks how the location document and the migration journal are written, read back and refused,
 * against real files in a temporary folder. Writes are compared byte for byte, and reads are
 * flattened by `outcome` into one line so that records, absence and errors fit one table. A manual
 * clock fixes the time that goes into documents, operation ids and temporary file names, which
 * lets a test predict a name before the write uses it. Failure cases also check what stays on disk
 * afterwards.
 */
#include "sidecar/storage_location/storage_documents.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/link_safe_files.hpp"
#include "platform/testing/manual_clock.hpp"
#include "sidecar/storage_location/storage_document_writer.hpp"
#include "support/file_tree.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::sidecar {
namespace {

namespace fs = std::filesystem;
using test_support::make_fifo;
using test_support::make_file;
using test_support::permission_text;
using test_support::read_file;

// Ends in 123 milliseconds, so a time cut to whole seconds would show as a different number in the
// documents and names.
constexpr std::int64_t kWallMs = 1'767'225'600'123;

// The members build on one another in declaration order, so `temp` must stay first; it is also
// destroyed last. `base` is canonical because links in a folder chain are refused, and a temporary
// folder reached through a link would turn expected successes into `directory chain changed`.
struct Roaming {
  test_support::TempFolder temp;
  fs::path base = fs::canonical(temp.path());
  // Only a path at this point. Tests that place files in it create the folder first, while others
  // leave that to the writer.
  fs::path folder = base / "ai.vorn.vizez";
  fs::path location = folder / "storage-location.json";
  fs::path journal = folder / "storage-migration-journal.json";

  // Directory iteration has no fixed order, hence the sort. Names starting with a dot are
  // included, so leftover temporary files show up. The folder must exist, or the iterator throws.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Keeps three results apart: an error gives its text, a missing document gives `none`, and a
// record gives a line such as `active=/a previous=none at=5`. The outer result must be tested
// before the optional inside it.
std::string outcome(const StorageResult<std::optional<StoragePreference>>& result) {
  if (!result) return result.error().text();
  if (!*result) return "none";
  const auto& preference = **result;
  return "active=" + preference.active_root.string() +
         " previous=" + (preference.previous_root ? preference.previous_root->string() : "none") +
         " at=" + std::to_string(preference.updated_at_unix_ms);
}

TEST(StorageDocuments, WritesBothDocumentsByteForByte) {
  Roaming roaming;
  platform::ManualClock clock(true, kWallMs);
  // Holds a quote, a backslash, a tab, another control character and multi-byte UTF-8, which JSON
  // writers treat differently.
  const fs::path awkward = "/data/Meeting \"Notes\"\\2026\t\x1f\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf";
  const std::string awkward_json = R"(/data/Meeting \"Notes\"\\2026\t\u001f)"
                                   "\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf";

  // The roaming folder does not exist yet, so this write also has to create it. The root it
  // records is not required to exist.
  auto first = write_storage_preference(roaming.location, awkward, std::nullopt, clock);
  ASSERT_TRUE(first) << first.error().text();
  // The writer returns the record it stored, so a caller needs no second read to learn the time
  // stamp.
  EXPECT_EQ(*first, (StoragePreference{1, awkward, std::nullopt, 1'767'225'600'123}));
  EXPECT_EQ(read_file(roaming.location),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"active_root\": \"" +
                awkward_json +
                "\",\n"
                "  \"previous_root\": null,\n"
                "  \"updated_at_unix_ms\": 1767225600123\n"
                "}\n");

  // The second write replaces the whole document; the longer first text must leave no tail behind.
  ASSERT_TRUE(write_storage_preference(roaming.location, "/new", fs::path("/old root"), clock));
  EXPECT_EQ(read_file(roaming.location),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"active_root\": \"/new\",\n"
            "  \"previous_root\": \"/old root\",\n"
            "  \"updated_at_unix_ms\": 1767225600123\n"
            "}\n");

  // The two figures after 4096 are part of the plan but do not appear in the journal text expected
  // below.
  StoragePreview plan{StorageChangeMode::CopyAndSwitch,
                      "/src",
                      "/dst/VornAI Daruv",
                      3,
                      4096,
                      67'113'164,
                      9'000'000'000,
                      std::string(64, 'a')};
  ASSERT_TRUE(write_migration_journal(roaming.journal, "storage-41-1767225600000", kJournalCopying, plan,
                                      fs::path("/dst/.vornai-migration-storage-41-1767225600000"), clock));
  EXPECT_EQ(read_file(roaming.journal),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"operation_id\": \"storage-41-1767225600000\",\n"
            "  \"status\": \"COPYING\",\n"
            "  \"mode\": \"copy_and_switch\",\n"
            "  \"source_root\": \"/src\",\n"
            "  \"target_root\": \"/dst/VornAI Daruv\",\n"
            "  \"staging_root\": \"/dst/.vornai-migration-storage-41-1767225600000\",\n"
            "  \"file_count\": 3,\n"
            "  \"source_bytes\": 4096,\n"
            "  \"inventory_sha256\": \"" +
                std::string(64, 'a') +
                "\",\n"
                "  \"updated_at_unix_ms\": 1767225600123\n"
                "}\n");

  plan.mode = StorageChangeMode::FutureOnly;
  plan.file_count = 0;
  // 18446744073709551615 fits neither a signed 64-bit integer nor a double exactly, so the number
  // must be written as unsigned.
  plan.source_bytes = UINT64_MAX;
  // Without a staging root the key stays in the journal with a null value. The layout was compared
  // in full above, so fragments are enough here.
  ASSERT_TRUE(write_migration_journal(roaming.journal, "storage-41-1", kJournalSwitching, plan, std::nullopt, clock));
  auto journal = read_file(roaming.journal);
  EXPECT_NE(journal.find("  \"status\": \"SWITCHING\",\n  \"mode\": \"future_only\",\n"), std::string::npos);
  EXPECT_NE(
      journal.find("  \"staging_root\": null,\n  \"file_count\": 0,\n  \"source_bytes\": 18446744073709551615,\n"),
      std::string::npos);

  // The missing roaming folder was made private, both documents are private, and no temporary file stayed.
  EXPECT_EQ(permission_text(roaming.folder), "700");
  EXPECT_EQ(permission_text(roaming.location), "600");
  EXPECT_EQ(permission_text(roaming.journal), "600");
  EXPECT_EQ(roaming.entries(), (std::vector<std::string>{"storage-location.json", "storage-migration-journal.json"}));
}

TEST(StorageDocuments, ReadsTheLocationDocumentOrNamesItsFault) {
  Roaming roaming;
  fs::create_directory(roaming.folder);
  const auto active = (roaming.base / "active").string();
  const auto previous = (roaming.base / "previous").string();
  fs::create_directory(active);
  fs::create_directory(previous);
  fs::create_directory_symlink(active, roaming.base / "link");
  const std::string ok = "active=" + active + " previous=none at=5";
  // Builds a one-line record that starts with a valid version and active root. `members` brings
  // its own leading comma, and an empty string gives a record without its time.
  auto doc = [&](const std::string& members) {
    return "{\"schema_version\":1,\"active_root\":\"" + active + "\"" + members + "}";
  };
  // The column just after the n-th occurrence of `needle`, so that each expected position reads as a place.
  auto after = [](const std::string& text, const std::string& needle, int occurrence = 1) {
    // The first search starts at 0 and later ones just past the previous hit. A 3-byte needle
    // found at offset 10 gives 13, the number of bytes consumed and so the 1-based column of its
    // last byte. The needle must occur at least `occurrence` times.
    std::size_t at = std::string::npos;
    for (int i = 0; i < occurrence; ++i) at = text.find(needle, at == std::string::npos ? 0 : at + 1);
    return std::to_string(at + needle.size());
  };
  auto invalid_at = [](const std::string& line, const std::string& column) {
    return "storage_document_invalid:" + line + ":" + column;
  };

  struct Case {
    std::string name;
    std::string content;
    std::string expected;
  };
  // A repeat is refused even with the same value, and the fault lies right after the second key,
  // before its value is read.
  const std::string repeated = doc(",\"active_root\":\"" + active + "\",\"updated_at_unix_ms\":5");
  // Unknown keys are skipped but still remembered, so `x` may not come twice, even with values of
  // different types.
  const std::string repeated_unknown = doc(",\"x\":1,\"updated_at_unix_ms\":5,\"x\":{}");
  const std::string escaped_repeat = doc(",\"active\\u005froot\":\"" + active + "\",\"updated_at_unix_ms\":5");
  const std::string repeated_on_line_3 = doc(",\n\"x\":[],\n\"x\":null,\"updated_at_unix_ms\":5");
  // 256, -1 and 1.0 fail while the number is decoded and so carry a position. Version 2 decodes
  // well and is refused afterwards as `storage_preference_invalid`, without one.
  const std::string wide = "{\"schema_version\":256,\"active_root\":\"" + active + "\",\"updated_at_unix_ms\":5}";
  const std::string negative = "{\"schema_version\":-1,\"active_root\":\"" + active + "\",\"updated_at_unix_ms\":5}";
  const std::string fraction = "{\"schema_version\":1.0,\"active_root\":\"" + active + "\",\"updated_at_unix_ms\":5}";
  // A missing key is known only at the closing brace, so the column equals the length of the text.
  const std::string missing_time = doc("");
  const std::string trailing = doc(",\"updated_at_unix_ms\":5") + " x";
  const std::string wrong_type = "{\"schema_version\":1,\"active_root\":7,\"updated_at_unix_ms\":5}";
  const std::string short_array = "[1,\"" + active + "\",null]";
  const std::string multi_line = "{\n  \"schema_version\": 1,\n  \"active_root\": 7,\n  \"updated_at_unix_ms\": 5\n}\n";
  // Two rules to keep: the active root is resolved during the read, so a loose form comes back
  // canonical and a missing or linked one fails, whereas the previous root comes back exactly as
  // written. End-of-text faults report the last position reached, so an empty document gives 1:0.
  const std::vector<Case> cases = {
      {"plain", doc(",\"updated_at_unix_ms\":5"), ok},
      {"active root in a loose form comes back canonical",
       "{\"schema_version\":1,\"active_root\":\"" + roaming.base.string() + "//active/./\",\"updated_at_unix_ms\":5}",
       ok},
      {"previous root null", doc(",\"previous_root\":null,\"updated_at_unix_ms\":5"), ok},
      {"previous root as written", doc(",\"previous_root\":\"" + previous + "/.\",\"updated_at_unix_ms\":5"),
       "active=" + active + " previous=" + previous + "/. at=5"},
      {"unknown keys of every type skipped",
       doc(",\"x\":{\"y\":[1,{\"z\":null}]},\"s\":\"again\",\"n\":-1.5,\"b\":true,\"updated_at_unix_ms\":5"), ok},
      {"largest time", doc(",\"updated_at_unix_ms\":18446744073709551615"),
       "active=" + active + " previous=none at=18446744073709551615"},
      {"array form", "[1,\"" + active + "\",\"" + previous + "\",5]",
       "active=" + active + " previous=" + previous + " at=5"},
      {"array of three", short_array, invalid_at("1", std::to_string(short_array.size()))},
      {"byte order mark", "\xEF\xBB\xBF" + doc(",\"updated_at_unix_ms\":5"), invalid_at("1", "1")},
      {"empty", "", invalid_at("1", "0")},
      {"white space only", "  \n ", invalid_at("2", "1")},
      {"repeated key", repeated, invalid_at("1", after(repeated, "\"active_root\"", 2))},
      {"repeated unknown key", repeated_unknown, invalid_at("1", after(repeated_unknown, "\"x\"", 2))},
      {"repeat through an escape", escaped_repeat, invalid_at("1", after(escaped_repeat, "\"active\\u005froot\""))},
      {"repeat on a later line", repeated_on_line_3, invalid_at("3", "3")},
      {"schema version 2", "{\"schema_version\":2,\"active_root\":\"" + active + "\",\"updated_at_unix_ms\":5}",
       "storage_preference_invalid"},
      {"schema version 256", wide, invalid_at("1", after(wide, "256"))},
      {"schema version -1", negative, invalid_at("1", after(negative, "-1"))},
      {"schema version 1.0", fraction, invalid_at("1", after(fraction, "1.0"))},
      {"missing key", missing_time, invalid_at("1", std::to_string(missing_time.size()))},
      {"trailing text", trailing, invalid_at("1", std::to_string(trailing.size()))},
      {"wrong type", wrong_type, invalid_at("1", after(wrong_type, ":7"))},
      {"fault on a later line", multi_line, invalid_at("3", "18")},
      {"not a record", "\"text\"", invalid_at("1", "6")},
      {"active root missing",
       "{\"schema_version\":1,\"active_root\":\"" + roaming.base.string() + "/gone\",\"updated_at_unix_ms\":5}",
       "storage_io_failed:NotFound"},
      {"active root is a link",
       "{\"schema_version\":1,\"active_root\":\"" + roaming.base.string() + "/link\",\"updated_at_unix_ms\":5}",
       "storage_path_unsafe:directory chain changed"},
      {"active root relative", "{\"schema_version\":1,\"active_root\":\"active\",\"updated_at_unix_ms\":5}",
       "storage_path_invalid:absolute child required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a new file, so no text of the case before can be read. Removing a
    // path that does not exist is no error, which covers the first round.
    fs::remove(roaming.location);
    make_file(roaming.location, c.content);
    EXPECT_EQ(outcome(read_storage_preference(roaming.location)), c.expected);
  }

  fs::remove(roaming.location);
  // Absence is a normal answer, not an error, whether the document alone or its whole folder is
  // missing.
  EXPECT_EQ(outcome(read_storage_preference(roaming.location)), "none");
  EXPECT_EQ(outcome(read_storage_preference(roaming.base / "no-folder" / "storage-location.json")), "none");
  // The link's target is a valid document, so the refusal can only come from the link itself.
  make_file(roaming.base / "real.json", doc(",\"updated_at_unix_ms\":5"));
  fs::create_symlink(roaming.base / "real.json", roaming.location);
  EXPECT_EQ(outcome(read_storage_preference(roaming.location)), "storage_preference_invalid");
  // Removes the link and not its target; `real.json` is needed again below as a parent that is no
  // folder.
  fs::remove(roaming.location);
  fs::create_directory(roaming.location);
  EXPECT_EQ(outcome(read_storage_preference(roaming.location)), "storage_preference_invalid");
  // A regular file in the place of the folder is an error and must not be taken for a missing
  // document.
  EXPECT_EQ(outcome(read_storage_preference(roaming.base / "real.json" / "storage-location.json")),
            "storage_io_failed:NotADirectory");
}

TEST(StorageDocuments, ReadsUpTo65536Bytes) {
  Roaming roaming;
  fs::create_directory(roaming.folder);
  const std::string record =
      "{\"schema_version\":1,\"active_root\":\"" + roaming.base.string() + "\",\"updated_at_unix_ms\":5}";
  struct Case {
    std::size_t size;
    std::string expected;
  };
  for (const Case& c : {Case{65'536, "active=" + roaming.base.string() + " previous=none at=5"},
                        Case{65'537, "storage_preference_invalid"}}) {
    SCOPED_TRACE(c.size);
    // JSON allows white space after the record, so the padding changes nothing but the size. The
    // spaces number one less than the gap, and the newline fills the last byte.
    auto content = record + std::string(c.size - record.size() - 1, ' ') + "\n";
    ASSERT_EQ(content.size(), c.size);
    make_file(roaming.location, content);
    EXPECT_EQ(outcome(read_storage_preference(roaming.location)), c.expected);
  }
}

// A read must not depend on the previous root, or a deleted or detached old folder would keep the
// program from finding its current data. The check is a separate call for those who need that
// folder.
TEST(StorageDocuments, PreviousRootThatIsGoneStillYieldsTheActiveRoot) {
  Roaming roaming;
  fs::create_directory(roaming.base / "active");
  fs::create_directory(roaming.base / "real");
  fs::create_directory_symlink(roaming.base / "real", roaming.base / "link");
  struct Case {
    std::string previous;
    std::string check;  // what a rollback or the location view learns of it
  };
  const std::vector<Case> cases = {
      {(roaming.base / "deleted").string(), "storage_io_failed:NotFound"},
      {(roaming.base / "unplugged" / "VornAI Daruv").string(), "storage_io_failed:NotFound"},
      {(roaming.base / "link").string(), "storage_path_unsafe:directory chain changed"},
      {(roaming.base / "real").string(), "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.previous);
    // The writer takes the previous root unchecked, even a link or a folder that does not exist.
    ASSERT_TRUE(write_storage_preference(roaming.location, roaming.base / "active", fs::path(c.previous),
                                          platform::system_clock()));
    auto read = read_storage_preference(roaming.location);
    ASSERT_TRUE(read) << read.error().text();
    ASSERT_TRUE(*read);
    EXPECT_EQ((*read)->active_root, roaming.base / "active");
    // Compared with the text as written, so a linked previous root is handed back unresolved.
    EXPECT_EQ((*read)->previous_root, fs::path(c.previous));
    auto checked = check_previous_root(**read);
    EXPECT_EQ(checked ? "ok" : checked.error().text(), c.check);
  }
}

// A plain open of a FIFO for reading waits until a writer appears, so a reader that opened it that
// way would hang this test rather than fail it.
TEST(StorageDocuments, RefuseAFifoAtOnce) {
  Roaming roaming;
  fs::create_directory(roaming.folder);
  make_fifo(roaming.location);
  // Stands where the writer expects a folder, so the refusal comes from the check of the folder
  // chain.
  make_fifo(roaming.base / "fifo-folder");

  EXPECT_EQ(outcome(read_storage_preference(roaming.location)), "storage_preference_invalid");
  auto written =
      write_storage_preference(roaming.base / "fifo-folder" / "storage-location.json", "/data", std::nullopt,
                               platform::system_clock());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().text(), "storage_path_unsafe:directory chain changed");
  // A write in the document's place replaces the FIFO's entry; nothing opens the FIFO itself.
  ASSERT_TRUE(write_storage_preference(roaming.location, "/data", std::nullopt, platform::system_clock()));
  // `symlink_status` looks at the entry itself, so a link to a regular file would not pass.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(roaming.location)));
}

TEST(StorageDocuments, FailedWritesLeaveTheDocumentAsItWas) {
  const std::string old_text = "old document\n";
  struct Case {
    std::string name;
    std::string expected;
    // Counts `.tmp` entries in the roaming folder. A refused replace leaves the writer's own file
    // behind; for the taken name, the one counted is the file the test made.
    std::size_t temporary_files_left;
  };
  const std::vector<Case> cases = {
      {"document without parent", "storage_path_invalid:document parent missing", 0},
      {"parent of the roaming folder missing", "storage_io_failed:NotFound", 0},
      {"roaming folder's parent is a link", "storage_path_unsafe:directory chain changed", 0},
      {"roaming folder is a link", "storage_path_unsafe:directory chain changed", 0},
      {"replace refused", "storage_io_failed:IsADirectory", 1},
      {"temporary name taken in the same millisecond", "storage_io_failed:AlreadyExists", 1},
      {"path that is not UTF-8", "storage_document_invalid:0:0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Roaming roaming;
    // The clock does not move by itself, so the temporary name worked out below is the one the
    // write will try.
    platform::ManualClock clock(true, kWallMs);
    fs::path document = roaming.location;
    fs::path active = "/data";
    fs::create_directory(roaming.folder);
    make_file(roaming.location, old_text);
    if (c.name == "document without parent") {
      // A bare file name has an empty parent path, which leaves no folder to write in.
      document = "storage-location.json";
    } else if (c.name == "parent of the roaming folder missing") {
      // The writer creates the last folder only. With `config` missing as well, nothing is
      // created.
      document = roaming.base / "config" / "ai.vorn.vizez" / "storage-location.json";
    } else if (c.name == "roaming folder's parent is a link") {
      fs::create_directory(roaming.base / "real-config");
      fs::create_directory_symlink(roaming.base / "real-config", roaming.base / "config");
      document = roaming.base / "config" / "ai.vorn.vizez" / "storage-location.json";
    } else if (c.name == "roaming folder is a link") {
      // The link leads to the real roaming folder, so a write that followed it would overwrite the
      // old document, which is checked below.
      fs::create_directory_symlink(roaming.folder, roaming.base / "linked");
      document = roaming.base / "linked" / "storage-location.json";
    } else if (c.name == "replace refused") {
      fs::remove(roaming.location);
      fs::create_directory(roaming.location);
      // A file cannot be renamed over a directory, so the failure comes at the last step, after
      // the temporary file has been written.
      make_file(roaming.location / "kept");
    } else if (c.name == "temporary name taken in the same millisecond") {
      // The temporary file must be created exclusively. Opening an existing one would overwrite a
      // file that another write may still be using.
      make_file(roaming.folder / storage_temporary_file_name(roaming.location, clock), "");
    } else if (c.name == "path that is not UTF-8") {
      // The byte 0xff occurs nowhere in UTF-8. The record is refused before any temporary file
      // exists, and the position is 0:0 because no text was parsed.
      active = "/data/\xff";
    }

    auto written = write_storage_preference(document, active, std::nullopt, clock);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), c.expected);
    if (c.name == "replace refused") {
      EXPECT_TRUE(fs::is_directory(roaming.location));
      EXPECT_TRUE(fs::exists(roaming.location / "kept"));
    } else {
      // Holds even where the write was aimed at another path, since the old document was put in
      // place for every case.
      EXPECT_EQ(read_file(roaming.location), old_text);
    }
    std::size_t temporary = 0;
    for (const auto& name : roaming.entries()) temporary += name.ends_with(".tmp") ? 1 : 0;
    EXPECT_EQ(temporary, c.temporary_files_left);
    // Neither the missing parent nor the linked one may have gained a roaming folder, not even as
    // a side effect of a failed write.
    EXPECT_FALSE(fs::exists(roaming.base / "config" / "ai.vorn.vizez"));
    EXPECT_FALSE(fs::exists(roaming.base / "real-config" / "ai.vorn.vizez"));
  }
}

TEST(StorageDocuments, TimesAndNamesCarryMillisecondsSince1970) {
  const auto pid = std::to_string(platform::current_process_id());
  struct Case {
    std::int64_t wall_ms;
    std::string milliseconds;
  };
  // Times before 1970 are clamped, so -5,000 gives 0 instead of wrapping to a huge unsigned
  // number.
  for (const Case& c : {Case{kWallMs, "1767225600123"}, Case{-5'000, "0"}, Case{0, "0"}}) {
    SCOPED_TRACE(c.wall_ms);
    platform::ManualClock clock(true, c.wall_ms);
    EXPECT_EQ(std::to_string(storage_unix_ms(clock)), c.milliseconds);
    // Process id and milliseconds make up the id, so two calls in one process within the same
    // millisecond get the same one.
    EXPECT_EQ(new_storage_operation_id(clock), "storage-" + pid + "-" + c.milliseconds);
    EXPECT_EQ(storage_temporary_file_name("/cfg/storage-location.json", clock),
              ".storage-location.json.storage-" + pid + "-" + c.milliseconds + ".tmp");
    // A file name that is not UTF-8, or is empty as after the trailing slash below, is replaced by
    // the plain word `storage`.
    EXPECT_EQ(storage_temporary_file_name("/cfg/\xff.json", clock),
              ".storage.storage-" + pid + "-" + c.milliseconds + ".tmp");
    EXPECT_EQ(storage_temporary_file_name("/cfg/", clock), ".storage.storage-" + pid + "-" + c.milliseconds + ".tmp");
  }

  Roaming roaming;
  // The same clamp has to reach the stored record and the text on disk, not just the helper
  // functions.
  platform::ManualClock before_1970(true, -1);
  auto written = write_storage_preference(roaming.location, "/data", std::nullopt, before_1970);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->updated_at_unix_ms, 0u);
  EXPECT_NE(read_file(roaming.location).find("\"updated_at_unix_ms\": 0\n}\n"), std::string::npos);
}

TEST(StorageDocuments, BothDocumentsLieInTheRoamingDataFolder) {
  std::map<std::string, std::string> environment = {{"HOME", "/home/user"}};
  // Captures the map by reference, so clearing it later changes what the second call finds.
  auto lookup = [&](std::string_view name) -> std::optional<std::string> {
    auto found = environment.find(std::string(name));
    return found == environment.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
  auto paths = storage_document_paths(lookup);
  ASSERT_TRUE(paths);
  // With only `HOME` set, the folder falls back to `.config` below it.
  EXPECT_EQ(paths->location, "/home/user/.config/ai.vorn.vizez/storage-location.json");
  EXPECT_EQ(paths->journal, "/home/user/.config/ai.vorn.vizez/storage-migration-journal.json");

  environment.clear();
  auto unavailable = storage_document_paths(lookup);
  ASSERT_FALSE(unavailable);
  EXPECT_EQ(unavailable.error().code, "storage_configuration_unavailable");
}

}  // namespace
}  // namespace vornai_vizez_desktop::sidecar
