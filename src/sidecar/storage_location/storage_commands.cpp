#include "sidecar/storage_location/storage_commands.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sidecar/storage_location/recording_session_lock.hpp"
#include "sidecar/local_core/sidecar_state.hpp"
#include "sidecar/storage_location/storage_change_preview.hpp"
#include "sidecar/storage_location/storage_documents.hpp"
#include "sidecar/storage_location/storage_root_state.hpp"

namespace vornai_vizez_desktop::sidecar {
namespace {

namespace fs = std::filesystem;

Result<platform::ApplicationFolders> application_folders(const platform::EnvironmentLookup& environment) {
  auto folders = platform::resolve_application_folders(environment);
  if (!folders) return fail("storage_configuration_unavailable");
  return std::move(*folders);
}

Result<nlohmann::json> get_storage_location(host::CommandInvocation& call,
                                            const platform::EnvironmentLookup& environment) {
  auto active_root = TRY(read_storage_root(call.host.states));
  auto folders = TRY(application_folders(environment));
  auto documents = TRY(storage_document_paths(environment));
  auto preference = read_storage_preference(documents.location);
  if (!preference) return std::unexpected(preference.error().to_error());

  // A folder kept for rollback that has since gone (deleted, its drive unplugged) offers no rollback; it does
  // not make the whole view fail.
  std::optional<fs::path> previous_root;
  if (*preference && check_previous_root(**preference)) previous_root = (*preference)->previous_root;

  nlohmann::json view;
  view["active_root"] = TRY(storage_path_text(active_root));
  view["default_root"] = TRY(storage_path_text(folders.local_data));
  view["previous_root"] = previous_root ? nlohmann::json(TRY(storage_path_text(*previous_root))) : nullptr;
  view["rollback_available"] = previous_root.has_value();
  return view;
}

// One storage operation at a time in the whole process. Once a change or rollback step has run, the running
// application no longer matches "storage-location.json" and its local core is stopped: every later operation is
// refused until the restart.
struct StorageOperations {
  std::mutex mutex;
  bool changed = false;  // under mutex
};

struct StorageContext {
  shell::Application& app;
  platform::EnvironmentLookup environment;
  platform::Clock& clock;
  StorageSteps steps;
  std::shared_ptr<StorageOperations> operations = std::make_shared<StorageOperations>();
};

Result<std::unique_lock<std::mutex>> begin_storage_operation(StorageOperations& operations) {
  std::unique_lock lock(operations.mutex);
  if (operations.changed) return fail("storage_configuration_unavailable");
  return lock;
}

// Marked before the stop so that the local core's end is not taken for a failure; never cleared.
void stop_local_core_for_storage(host::CommandInvocation& call) {
  auto& state = call.state<SidecarState>();
  state.stopping() = true;
  state.stop();
}

Result<nlohmann::json> preview_storage_change(host::CommandInvocation& call, const StorageContext& context) {
  auto selected_directory = TRY(call.arguments.text("selectedDirectory"));
  auto mode = TRY(read_storage_change_mode(call.arguments, "mode"));
  auto operation = TRY(begin_storage_operation(*context.operations));
  auto data_root = TRY(read_storage_root(call.host.states));
  auto folders = TRY(application_folders(context.environment));
  auto step = call.host.runtime.run_blocking([&]() -> Result<StoragePreview> {
    auto preview = context.steps.preview(data_root, selected_directory, mode, folders.local_data);
    if (!preview) return std::unexpected(preview.error().to_error());
    return std::move(*preview);
  });
  if (!step) return fail("storage_preview_failed");
  auto preview = TRY(std::move(*step));
  return nlohmann::json(TRY(storage_preview_json(preview)));
}

Result<nlohmann::json> apply_storage_change(host::CommandInvocation& call, const StorageContext& context) {
  auto selected_directory = TRY(call.arguments.text("selectedDirectory"));
  auto mode = TRY(read_storage_change_mode(call.arguments, "mode"));
  auto operation = TRY(begin_storage_operation(*context.operations));
  auto data_root = TRY(read_storage_root(call.host.states));
  auto folders = TRY(application_folders(context.environment));
  // Held until the answer, on every way out.
  auto locks = TRY(lock_recording_sessions(data_root));

  auto plan = call.host.runtime.run_blocking(
      [&] { return context.steps.preview(data_root, selected_directory, mode, folders.local_data); });
  if (!plan) return fail("storage_preview_failed");
  if (!*plan) return std::unexpected(plan->error().to_error());
  auto documents = TRY(storage_document_paths(context.environment));

  // The plan can take minutes on a large root while the local core records on: a session it started meanwhile
  // holds a lock file the first pass never saw. Taking every lock afresh sees it; a session that started and
  // ended in between left nothing to protect.
  locks = {};
  locks = TRY(lock_recording_sessions(data_root));

  stop_local_core_for_storage(call);
  auto change = call.host.runtime.run_blocking([&] {
    return context.steps.apply(data_root, selected_directory, mode, documents.location, documents.journal,
                               folders.local_data);
  });
  if (!change) return fail("storage_change_failed");
  context.operations->changed = true;
  spawn_storage_restart(context.app, context.clock);
  locks = {};
  if (!*change) return std::unexpected(change->error().to_error());
  return nlohmann::json(TRY(storage_change_result_json(**change)));
}

Result<nlohmann::json> rollback_storage_location(host::CommandInvocation& call, const StorageContext& context) {
  auto operation = TRY(begin_storage_operation(*context.operations));
  auto data_root = TRY(read_storage_root(call.host.states));
  auto locks = TRY(lock_recording_sessions(data_root));
  auto documents = TRY(storage_document_paths(context.environment));
  auto preference = read_storage_preference(documents.location);
  if (!preference) return std::unexpected(preference.error().to_error());
  if (!*preference || !(*preference)->previous_root) return fail("storage_rollback_unavailable");
  // A previous root gone since the change is refused before the stop: the step refuses it too, but only once the
  // local core has gone, and the restart would bring the program back on the same root.
  if (auto previous = check_previous_root(**preference); !previous) return std::unexpected(previous.error().to_error());

  stop_local_core_for_storage(call);
  auto rollback = call.host.runtime.run_blocking([&] { return context.steps.rollback(documents.location); });
  if (!rollback) return fail("storage_rollback_failed");
  context.operations->changed = true;
  spawn_storage_restart(context.app, context.clock);
  locks = {};
  if (!*rollback) return std::unexpected(rollback->error().to_error());
  return nlohmann::json(nullptr);
}

}  // namespace

Result<StorageChangeMode> read_storage_change_mode(const host::CommandArguments& arguments, std::string_view key) {
  return static_cast<StorageChangeMode>(TRY(arguments.variant(key, kStorageChangeModeWires)));
}

StorageResult<StoragePreview> run_storage_preview_task(const fs::path& data_root, const fs::path& selected_directory,
                                                       StorageChangeMode mode, const fs::path& local_data_folder) {
  return preview_storage_location_change(data_root, selected_directory, mode, local_data_folder);
}

StorageResult<StorageChangeResult> run_storage_apply_task(const fs::path& data_root,
                                                          const fs::path& selected_directory, StorageChangeMode mode,
                                                          const fs::path& preference_path,
                                                          const fs::path& journal_path,
                                                          const fs::path& local_data_folder,
                                                          const platform::Clock& clock) {
  auto plan = TRY(preview_storage_location_change(data_root, selected_directory, mode, local_data_folder));
  return apply_storage_location_change(plan, preference_path, journal_path, local_data_folder, clock);
}

StorageResult<void> run_storage_rollback_task(const fs::path& preference_path, const platform::Clock& clock) {
  TRY(rollback_storage_preference(preference_path, clock));
  return {};
}

StorageSteps storage_steps(const platform::Clock& clock) {
  return {
      run_storage_preview_task,
      [&clock](const fs::path& data_root, const fs::path& selected_directory, StorageChangeMode mode,
               const fs::path& preference_path, const fs::path& journal_path, const fs::path& local_data_folder) {
        return run_storage_apply_task(data_root, selected_directory, mode, preference_path, journal_path,
                                      local_data_folder, clock);
      },
      [&clock](const fs::path& preference_path) { return run_storage_rollback_task(preference_path, clock); },
  };
}

void spawn_storage_restart(shell::Application& app, platform::Clock& clock) {
  // The shutdown that the restart runs joins it from the loop thread, after it has asked for the restart. An exit
  // that comes first ends the pause: a restart asked for after the loop had ended would end the process in the
  // middle of that shutdown.
  (void)app.states().state<SidecarState>().start_thread(
      std::string(kStorageRestartThreadName), [&app, &clock](std::stop_token stop) {
        if (clock.sleep_until(clock.now() + kStorageRestartDelay, stop)) app.restart();
      });
}

std::vector<host::CommandRoute> storage_command_routes(shell::Application& app,
                                                       platform::EnvironmentLookup environment,
                                                       platform::Clock& clock, StorageSteps steps) {
  auto context = std::make_shared<StorageContext>(StorageContext{app, std::move(environment), clock, std::move(steps)});
  // A copy of a large data root may run for minutes: the exit does not wait for it. A move cut short before
  // "storage-location.json" names the new root leaves the next start on the old one; what the copy made and the
  // journal stay behind, and nothing reads them.
  constexpr auto abandon = platform::TaskExit::abandon;
  return {
      {"get_storage_location", host::CommandRuns::Sync,
       [context](host::CommandInvocation& call) { return get_storage_location(call, context->environment); }},
      {"preview_storage_change", host::CommandRuns::Task,
       [context](host::CommandInvocation& call) { return preview_storage_change(call, *context); },
       abandon},
      {"apply_storage_change", host::CommandRuns::Task,
       [context](host::CommandInvocation& call) { return apply_storage_change(call, *context); },
       abandon},
      {"rollback_storage_location", host::CommandRuns::Task,
       [context](host::CommandInvocation& call) { return rollback_storage_location(call, *context); },
       abandon},
  };
}

}  // namespace vornai_vizez_desktop::sidecar
