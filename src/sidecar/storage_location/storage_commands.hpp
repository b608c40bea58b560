#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "dispatch/command_arguments.hpp"
#include "dispatch/command_dispatch.hpp"
#include "platform/app_folders.hpp"
#include "platform/clock.hpp"
#include "shell/application.hpp"
#include "sidecar/storage_location/storage_change_apply.hpp"
#include "sidecar/storage_location/storage_change_mode.hpp"
#include "sidecar/storage_location/storage_error.hpp"
#include "sidecar/storage_location/storage_preview.hpp"

namespace vornai_vizez_desktop::sidecar {

// The delay between the answer of a change or rollback and the restart of the application.
inline constexpr platform::Clock::Duration kStorageRestartDelay = std::chrono::milliseconds(750);
inline constexpr std::string_view kStorageRestartThreadName = "vornai-storage-restart";

// The preview, change and rollback steps the commands run on the blocking pool; the defaults are the real ones.
struct StorageSteps {
  std::function<StorageResult<StoragePreview>(const std::filesystem::path& data_root,
                                              const std::filesystem::path& selected_directory, StorageChangeMode mode,
                                              const std::filesystem::path& local_data_folder)>
      preview;
  std::function<StorageResult<StorageChangeResult>(
      const std::filesystem::path& data_root, const std::filesystem::path& selected_directory, StorageChangeMode mode,
      const std::filesystem::path& preference_path, const std::filesystem::path& journal_path,
      const std::filesystem::path& local_data_folder)>
      apply;
  std::function<StorageResult<void>(const std::filesystem::path& preference_path)> rollback;
};
StorageSteps storage_steps(const platform::Clock& clock);

// `get_storage_location` (synchronous), `preview_storage_change`, `apply_storage_change` and
// `rollback_storage_location` (tasks whose steps run on the blocking pool). They read the data root from the
// registry's `StorageRootState` and the application folders from `environment`; a change or rollback stops the
// local core of the registry's `SidecarState` and restarts `app` on `clock` afterwards. The routes share one
// storage operation at a time.
std::vector<host::CommandRoute> storage_command_routes(
    shell::Application& app, platform::EnvironmentLookup environment,
    platform::Clock& clock, StorageSteps steps);

// Starts "vornai-storage-restart", kept with the local core's threads so that the shutdown joins it: it sleeps
// 750 ms on `clock`, then asks `app` to restart. A thread that cannot start means no restart.
void spawn_storage_restart(shell::Application& app, platform::Clock& clock);

// The argument `key` as one of the two wire strings, exactly; anything else is the channel's invalid-argument
// rejection, before any storage code runs.
Result<StorageChangeMode> read_storage_change_mode(const host::CommandArguments& arguments, std::string_view key);

// The steps of the storage commands, for the blocking pool. The apply step plans again from the current disk
// (the local core is stopped by now) and carries that plan out.
StorageResult<StoragePreview> run_storage_preview_task(const std::filesystem::path& data_root,
                                                       const std::filesystem::path& selected_directory,
                                                       StorageChangeMode mode,
                                                       const std::filesystem::path& local_data_folder);
StorageResult<StorageChangeResult> run_storage_apply_task(const std::filesystem::path& data_root,
                                                          const std::filesystem::path& selected_directory,
                                                          StorageChangeMode mode,
                                                          const std::filesystem::path& preference_path,
                                                          const std::filesystem::path& journal_path,
                                                          const std::filesystem::path& local_data_folder,
                                                          const platform::Clock& clock);
StorageResult<void> run_storage_rollback_task(const std::filesystem::path& preference_path,
                                              const platform::Clock& clock);

}  // namespace vornai_vizez_desktop::sidecar
