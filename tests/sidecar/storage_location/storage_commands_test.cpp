/*
 * Drives the two storage commands through `Program::call` and compares either the rejection text
 * or the members of the JSON answer. A `Program` begins with no data root, so tests that need one
 * store it first, and some also write the location document into the roaming folder. The commands
 * read that state at call time, so all set-up comes before the call. The preview tests separate
 * argument decoding, which must fail first, from the storage work behind it.
 */
#include "sidecar/storage_location/storage_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sidecar/storage_location/storage_documents.hpp"
#include "sidecar/storage_location/storage_root_state.hpp"
#include "support/file_tree.hpp"
#include "sidecar/storage_location/storage_program.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::sidecar {
namespace {

namespace fs = std::filesystem;
using test_support::make_file;

// `items()` walks the default nlohmann object in sorted key order, so expected lists must be
// alphabetical, whatever order the command filled the members in.
std::vector<std::string> keys(const nlohmann::json& object) {
  std::vector<std::string> names;
  for (const auto& [key, value] : object.items()) names.push_back(key);
  return names;
}

TEST(StorageCommands, GetStorageLocationAnswersTheRootsAndWhetherARollbackIsPossible) {
  struct Case {
    std::string name;
    // Runs on a new `Program` before the call. An `ASSERT_TRUE` that fails inside it leaves only
    // the lambda, and the test body still goes on to make the call.
    std::function<void(Program&)> set_up;
    std::string rejection;  // empty: resolved
    // Drives two expectations: `previous_root` is the local data folder or null, and
    // `rollback_available` is the same flag.
    bool previous_root = false;
  };
  const std::vector<Case> cases = {
      {"a first run", [](Program& p) { p.root->store(p.local_data); }, ""},
      {"a previous root that still resolves", [](Program& p) {
         // The folder has to exist because reading the document resolves its active root, and a
         // missing one fails the whole read.
         fs::create_directories(p.base / "moved");
         p.root->store(p.base / "moved");
         ASSERT_TRUE(
             write_storage_preference(p.roaming_data / "storage-location.json", p.base / "moved", p.local_data, p.clock));
       }, "", true},
      {"a previous root that is gone", [](Program& p) {
         fs::create_directories(p.base / "moved");
         p.root->store(p.base / "moved");
         // `deleted` is never created. The call must still resolve, with a null previous root and
         // no rollback, instead of failing on the missing folder.
         ASSERT_TRUE(write_storage_preference(p.roaming_data / "storage-location.json", p.base / "moved",
                                              p.base / "deleted", p.clock));
       }, ""},
      {"no data root yet", [](Program&) {}, "storage_configuration_unavailable"},
      {"no home for the application folders", [](Program& p) {
         // With a root stored, the emptied environment is the only cause left for the rejection,
         // which shares its code with the case above.
         p.root->store(p.local_data);
         p.environment.clear();
       }, "storage_configuration_unavailable"},
      {"an unreadable document", [](Program& p) {
         p.root->store(p.local_data);
         make_file(p.roaming_data / "storage-location.json", "{");
       }, "storage_document_invalid:1:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program program;
    c.set_up(program);
    auto answer = program.call("get_storage_location", nlohmann::json::object());
    if (!c.rejection.empty()) {
      EXPECT_EQ(answer.rejection, c.rejection);
      continue;
    }
    ASSERT_TRUE(answer.resolved) << answer.rejection;
    // This check has to precede the lookups below: `operator[]` on a mutable JSON object inserts a
    // null for a missing key, which would let an absent `previous_root` pass as null.
    EXPECT_EQ(keys(answer.value),
              (std::vector<std::string>{"active_root", "default_root", "previous_root", "rollback_available"}));
    EXPECT_EQ(answer.value["active_root"], program.root->root()->string());
    EXPECT_EQ(answer.value["default_root"], program.local_data.string());
    EXPECT_EQ(answer.value["previous_root"], c.previous_root ? nlohmann::json(program.local_data.string()) : nullptr);
    EXPECT_EQ(answer.value["rollback_available"], c.previous_root);
  }
}

// No data root is stored here, so `storage_configuration_unavailable` is the sign that both
// arguments were decoded and the storage work was reached.
TEST(StorageCommands, PreviewStorageChangeDecodesItsArgumentsBeforeAnyStorageWork) {
  const std::string prefix = "invalid args `mode` for command `preview_storage_change`: ";
  struct Case {
    // Nested braces of string-first pairs become a JSON object, so `{"mode", {{"copy", nullptr}}}`
    // is a mode given as `{"copy": null}`.
    nlohmann::json arguments;
    std::string rejection;
  };
  const std::vector<Case> cases = {
      {{{"mode", "future_only"}},
       "invalid args `selectedDirectory` for command `preview_storage_change`: command preview_storage_change missing "
       "required key selectedDirectory"},
      {{{"selectedDirectory", "/x"}},
       prefix + "command preview_storage_change missing required key mode"},
      {{{"selectedDirectory", "/x"}, {"mode", "Future_only"}},
       prefix + "unknown variant `Future_only`, expected `future_only` or `copy_and_switch`"},
      {{{"selectedDirectory", "/x"}, {"mode", "COPY_AND_SWITCH"}},
       prefix + "unknown variant `COPY_AND_SWITCH`, expected `future_only` or `copy_and_switch`"},
      {{{"selectedDirectory", "/x"}, {"mode", 1}}, prefix + "invalid type: integer `1`, expected a string"},
      {{{"selectedDirectory", "/x"}, {"mode", {{"copy", nullptr}}}},
       prefix + "unknown variant `copy`, expected `future_only` or `copy_and_switch`"},
      // An enumeration may also come as an object whose one key is the wire string.
      {{{"selectedDirectory", "/x"}, {"mode", {{"copy_and_switch", nullptr}}}}, "storage_configuration_unavailable"},
      // Arguments in order: the missing data root is met only once both decode.
      {{{"selectedDirectory", "/x"}, {"mode", "future_only"}}, "storage_configuration_unavailable"},
  };
  for (const auto& c : cases) {
    Program program;
    auto answer = program.call("preview_storage_change", c.arguments);
    EXPECT_EQ(answer.rejection, c.rejection) << c.arguments.dump();
  }
}

TEST(StorageCommands, PreviewStorageChangeAnswersThePlanOrTheStorageError) {
  Program program;
  program.root->store(program.local_data);
  // Three bytes in one file: these give the `file_count` of 1 and the `source_bytes` of 3 expected
  // below.
  make_file(program.local_data / "notes.db", "abc");
  fs::create_directories(program.local_data / "local-meeting-bot" / "profile");
  make_file(program.local_data / "local-meeting-bot" / "profile" / "Cookies", "signed in");
  fs::create_directories(program.local_data / "native-temp");
  make_file(program.local_data / "native-temp" / "scratch", "tmp");

  auto answer = program.call("preview_storage_change",
                             {{"selectedDirectory", program.chosen.string()}, {"mode", "copy_and_switch"}});
  ASSERT_TRUE(answer.resolved) << answer.rejection;
  // The eight members are the ones read below; counting them first keeps a lookup from adding a
  // missing one unnoticed.
  EXPECT_EQ(keys(answer.value).size(), 8u);
  EXPECT_EQ(answer.value["mode"], "copy_and_switch");
  EXPECT_EQ(answer.value["source_root"], program.local_data.string());
  // The data goes into a named subfolder of the chosen folder, never straight into the chosen
  // folder itself.
  EXPECT_EQ(answer.value["target_root"], (program.chosen / "VornAI Daruv").string());
  // Only the data: the bot's profile and the host's scratch folder stay with this installation.
  EXPECT_EQ(answer.value["file_count"], 1);
  EXPECT_EQ(answer.value["source_bytes"], 3);
  // The 3 source bytes plus 67,108,864, so the space asked for is larger than the data alone.
  EXPECT_EQ(answer.value["required_bytes"], 67'108'867);
  // Free space differs between machines, so only the type can be checked.
  EXPECT_TRUE(answer.value["available_bytes"].is_number_unsigned());
  EXPECT_EQ(answer.value["inventory_sha256"].get<std::string>().size(), 64u);

  // Made only now, because the first preview needs the target to be absent. `future_only` copies
  // nothing here and is still refused when the target exists.
  fs::create_directory(program.chosen / "VornAI Daruv");
  answer = program.call("preview_storage_change",
                        {{"selectedDirectory", program.chosen.string()}, {"mode", "future_only"}});
  EXPECT_EQ(answer.rejection, "storage_destination_exists");
  answer = program.call("preview_storage_change", {{"selectedDirectory", "Data"}, {"mode", "future_only"}});
  EXPECT_EQ(answer.rejection, "storage_path_invalid:absolute child required");
}

}  // namespace
}  // namespace vornai_vizez_desktop::sidecar
