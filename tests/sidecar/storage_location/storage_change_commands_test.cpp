/*
 * Calls the storage change commands by name on a whole test program and checks the answer, the
 * local core, the disk and the delayed restart. An apply plans the change, refuses while a
 * recording is held, stops the local core, plans again and then moves the root; the restart
 * follows after a delay on the manual clock. Refusals before the stop must leave the core running
 * and write nothing, while a failure reported after it still leads to a restart. Tests replace
 * `steps.preview` or `steps.apply` to make something happen at a chosen point of that sequence.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_lock.hpp"
#include "platform/link_safe_files.hpp"
#include "sidecar/storage_location/storage_documents.hpp"
#include "sidecar/storage_location/storage_program.hpp"
#include "support/file_tree.hpp"

namespace vornai_vizez_desktop::sidecar {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::read_file;

using test_support::make_nested_file;

// A recording as the local core keeps it: the session's lock file, locked for as long as the value lives.
platform::UniqueFd start_recording(const fs::path& data_root, const std::string& session) {
  // The returned descriptor holds the lock, so the caller has to keep it in a variable; dropping
  // it ends the recording.
  const fs::path lock = data_root / "cache" / "capture" / session / ".recovery-session.lock";
  make_nested_file(lock, "");
  auto entry = platform::open_entry(lock);
  if (!entry) throw std::runtime_error("no lock entry");
  auto locked = platform::lock_entry_file_exclusive(entry->get());
  // The outer value fails on an error and the inner one holds no descriptor when the lock was not
  // obtained. Either way the test could not stage its recording, so it stops here.
  if (!locked || !*locked) throw std::runtime_error("lock not taken");
  return std::move(**locked);
}

// Names the folder the user selects, not the target made inside it. Argument keys are camel case,
// while the keys of the answer use underscores.
nlohmann::json change_arguments(const Program& p, const std::string& mode = "copy_and_switch") {
  return {{"selectedDirectory", p.chosen.string()}, {"mode", mode}};
}

// A command refused before the stop; `set_up` may hold recordings in `held` for the call.
struct Refusal {
  std::string name;
  std::function<void(Program&, std::vector<platform::UniqueFd>&)> set_up;
  std::string rejection;
};

// A program whose active root is `local_data`, holding two files of 3 and 2 bytes. With
// `with_root` false no root is stored, and an apply is answered with
// "storage_configuration_unavailable".
struct MovedProgram : Program {
  explicit MovedProgram(bool with_root = true) {
    if (with_root) root->store(local_data);
    make_nested_file(local_data / "notes.db", "abc");
    make_nested_file(local_data / "meetings" / "m1.json", "{}");
  }
};

TEST(StorageChangeCommands, ApplyStopsTheLocalCoreMovesTheRootAndRestartsAfter750ms) {
  MovedProgram program;
  auto answer = program.call("apply_storage_change", change_arguments(program));
  ASSERT_TRUE(answer.resolved) << answer.rejection;
  EXPECT_EQ(answer.value["active_root"], program.target.string());
  EXPECT_EQ(answer.value["previous_root"], program.local_data.string());
  EXPECT_EQ(answer.value["file_count"], 2);
  EXPECT_EQ(answer.value["copied_bytes"], 5);
  EXPECT_EQ(answer.value["restart_required"], true);
  // Together with the checks above, this catches a field that is added to or dropped from the
  // answer.
  EXPECT_EQ(answer.value.size(), 8u);
  EXPECT_TRUE(program.sidecar->stopping());
  EXPECT_EQ(read_file(program.target / "notes.db"), "abc");
  EXPECT_EQ(nlohmann::json::parse(read_file(program.location))["active_root"], program.target.string());

  // Nothing restarts before the delay has passed; then the shutdown runs and the same arguments start again.
  program.clock.wait_for_sleepers(1);
  // Starts at a value the loop is not expected to return, so the 0 checked later must come from
  // the exit itself.
  int code = -1;
  std::thread loop([&] { code = program.run_until_exit(); });
  // 749 ms is one short of the 750 ms delay, and the single millisecond added further down makes
  // the restart due.
  program.clock.advance(749ms);
  // A pause in real time gives the loop thread a chance to restart too early; without it the next
  // check could pass before that thread had run.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(program.clock.sleepers_not_due(), 1);
  program.clock.advance(1ms);
  // `code` is written by the loop thread, so it may only be read after the join.
  loop.join();
  EXPECT_EQ(code, 0);
  const auto log = program.app.log();
  ASSERT_FALSE(log.empty());
  // The spawn has to be the last entry, which puts every logged shutdown step before the new
  // process starts.
  EXPECT_EQ(log.back(), "spawn --profile two words");

  // The running program no longer matches the document: every later operation waits for the restart.
  for (const char* name : {"preview_storage_change", "apply_storage_change"}) {
    EXPECT_EQ(program.call(name, change_arguments(program, "future_only")).rejection,
              "storage_configuration_unavailable")
        << name;
  }
  EXPECT_EQ(program.call("rollback_storage_location", nlohmann::json::object()).rejection,
            "storage_configuration_unavailable");
}

// Refusals that come before the local core is touched: it keeps running and nothing is written.
TEST(StorageChangeCommands, RefusalsBeforeTheStopLeaveTheLocalCoreAndTheDiskAlone) {
  // Each case blocks the change at a different moment: before the plan, while it runs, through its
  // result, or by an exception that the command has to turn into a rejection.
  const std::vector<Refusal> cases = {
      {"a recording runs",
       [](Program& p, auto& held) { held.push_back(start_recording(p.local_data, "s1")); },
       "storage_change_recording_active"},
      {"a recording starts while the plan runs",
       [](Program& p, auto& held) {
         // The original step is copied before it is replaced, because the replacement calls it;
         // capturing the program and reading `steps.preview` later would call the replacement
         // itself.
         auto preview = p.steps.preview;
         p.steps.preview = [&p, &held, preview](auto&&... a) {
           auto plan = preview(a...);
           // The lock is taken once the plan is complete but before the command sees it, so a
           // recording check made only ahead of the plan would miss it.
           held.push_back(start_recording(p.local_data, "late"));
           return plan;
         };
       },
       "storage_change_recording_active"},
      {"the target exists", [](Program& p, auto&) { fs::create_directory(p.target); }, "storage_destination_exists"},
      {"the plan ends without a result",
       [](Program& p, auto&) {
         p.steps.preview = [](auto&&...) -> StorageResult<StoragePreview> { throw std::runtime_error("boom"); };
       },
       "storage_preview_failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared before the program so that it is destroyed after it: the replaced preview step
    // keeps a reference to this list.
    std::vector<platform::UniqueFd> held;
    MovedProgram program;
    c.set_up(program, held);
    auto answer = program.call("apply_storage_change", change_arguments(program));
    EXPECT_EQ(answer.rejection, c.rejection);
    EXPECT_FALSE(program.sidecar->stopping());
    EXPECT_FALSE(fs::exists(program.location));
    EXPECT_FALSE(fs::exists(program.journal));
    // No sleeper on the clock means that no restart was scheduled.
    EXPECT_EQ(program.clock.sleepers(), 0);
  }
  MovedProgram without_root(false);
  EXPECT_EQ(without_root.call("apply_storage_change", change_arguments(without_root)).rejection,
            "storage_configuration_unavailable");
  EXPECT_FALSE(without_root.sidecar->stopping());
}

TEST(StorageChangeCommands, ApplyPlansAgainAfterTheStop) {
  // A file written by the local core after the first plan is copied as it is at the stop.
  MovedProgram program;
  auto preview = program.steps.preview;
  // The first plan sees "abc" and the file then grows to "abcdef". Applying that first plan would
  // be refused as "storage_source_changed", so a resolved answer shows that a second plan was
  // made.
  program.steps.preview = [&program, preview](auto&&... a) {
    auto plan = preview(a...);
    make_nested_file(program.local_data / "notes.db", "abcdef");
    return plan;
  };
  auto answer = program.call("apply_storage_change", change_arguments(program));
  ASSERT_TRUE(answer.resolved) << answer.rejection;
  EXPECT_EQ(read_file(program.target / "notes.db"), "abcdef");
}

TEST(StorageChangeCommands, AFailedChangeStillRestartsButOneWithoutAResultDoesNot) {
  {
    MovedProgram program;
    // The source changes after the apply step's own plan.
    program.steps.apply = [&program](const fs::path& data_root, const fs::path& selected, StorageChangeMode mode,
                                     const fs::path& location, const fs::path& journal,
                                     const fs::path& local_data) -> StorageResult<StorageChangeResult> {
      // A failed plan is returned from the lambda at once, so the write below happens only after a
      // successful one.
      auto plan = TRY(run_storage_preview_task(data_root, selected, mode, local_data));
      // This write falls between the plan and its apply, which makes the plan stale.
      make_nested_file(program.local_data / "notes.db", "changed after the last plan");
      return apply_storage_location_change(plan, location, journal, local_data, program.clock);
    };
    auto answer = program.call("apply_storage_change", change_arguments(program));
    EXPECT_EQ(answer.rejection, "storage_source_changed");
    EXPECT_TRUE(program.sidecar->stopping());
    EXPECT_FALSE(fs::exists(program.location)) << "the next start stays on the old root";
    // The local core is already stopped, so the program has to restart even though the change was
    // refused. The wait ends only once that restart is pending.
    program.clock.wait_for_sleepers(1);
  }
  {
    MovedProgram program;
    // A step that throws gives no result at all, neither success nor a storage error, and the
    // command answers with its general failure.
    program.steps.apply = [](auto&&...) -> StorageResult<StorageChangeResult> { throw std::runtime_error("boom"); };
    auto answer = program.call("apply_storage_change", change_arguments(program));
    EXPECT_EQ(answer.rejection, "storage_change_failed");
    EXPECT_TRUE(program.sidecar->stopping());
    // No restart is pending, so the store is still open to another try.
    EXPECT_TRUE(program.call("preview_storage_change", change_arguments(program)).resolved);
    EXPECT_EQ(program.clock.sleepers(), 0);
  }
}

TEST(StorageChangeCommands, RollbackSwapsTheRootsOrRefusesWithTheLocalCoreRunning) {
  // The command reports a missing document and a missing previous root alike as
  // "storage_rollback_unavailable", where the rollback function underneath answers
  // "storage_preference_invalid". The recording case has a usable previous root, so only the lock
  // can cause its refusal.
  const std::vector<Refusal> cases = {
      {"no document", [](Program&, auto&) {}, "storage_rollback_unavailable"},
      {"no previous root",
       [](Program& p, auto&) { ASSERT_TRUE(write_storage_preference(p.location, p.local_data, std::nullopt, p.clock)); },
       "storage_rollback_unavailable"},
      {"a recording runs",
       [](Program& p, auto& held) {
         ASSERT_TRUE(write_storage_preference(p.location, p.local_data, p.chosen, p.clock));
         held.push_back(start_recording(p.local_data, "s1"));
       },
       "storage_change_recording_active"},
      {"the previous root is gone",
       [](Program& p, auto&) {
         ASSERT_TRUE(write_storage_preference(p.location, p.local_data, p.base / "gone", p.clock));
       },
       "storage_io_failed:NotFound"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<platform::UniqueFd> held;
    MovedProgram program;
    c.set_up(program, held);
    const std::string before = fs::exists(program.location) ? read_file(program.location) : "";
    auto answer = program.call("rollback_storage_location", nlohmann::json::object());
    EXPECT_EQ(answer.rejection, c.rejection);
    // A refused rollback must not have stopped the local core, since no restart would follow to
    // bring it back.
    EXPECT_FALSE(program.sidecar->stopping());
    EXPECT_EQ(fs::exists(program.location) ? read_file(program.location) : "", before);
  }

  MovedProgram program;
  // The previous root is the chosen folder, which exists, so the rollback can make it active
  // without any move before it.
  ASSERT_TRUE(write_storage_preference(program.location, program.local_data, program.chosen, program.clock));
  auto answer = program.call("rollback_storage_location", nlohmann::json::object());
  ASSERT_TRUE(answer.resolved) << answer.rejection;
  // A rollback resolves with null; its effect is visible only in the document and in the restart
  // that follows.
  EXPECT_EQ(answer.value, nullptr);
  EXPECT_TRUE(program.sidecar->stopping());
  auto document = nlohmann::json::parse(read_file(program.location));
  EXPECT_EQ(document["active_root"], program.chosen.string());
  EXPECT_EQ(document["previous_root"], program.local_data.string());
  program.clock.wait_for_sleepers(1);
}

TEST(StorageChangeCommands, PreviewRunsWhileARecordingDoes) {
  MovedProgram program;
  // Kept in a named variable so that the lock is still held during the call. An apply or a
  // rollback would be refused in this state, but a preview is not.
  auto recording = start_recording(program.local_data, "s1");
  EXPECT_TRUE(program.call("preview_storage_change", change_arguments(program)).resolved);
}

}  // namespace
}  // namespace vornai_vizez_desktop::sidecar
