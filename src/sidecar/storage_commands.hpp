#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "host/command_arguments.hpp"
#include "host/command_dispatch.hpp"
#include "platform/app_folders.hpp"
#include "sidecar/storage_change_mode.hpp"
#include "sidecar/storage_error.hpp"
#include "sidecar/storage_preview.hpp"

namespace vornai_vizez_desktop::sidecar {

// `get_storage_location` (synchronous) and `preview_storage_change` (a task whose preview runs on the blocking
// pool). Both read the data root from the registry's `StorageRootState` and the application folders from
// `environment`.
std::vector<host::CommandRoute> storage_command_routes(
    platform::EnvironmentLookup environment = platform::process_environment);

// The argument `key` as one of the two wire strings, exactly; anything else is the channel's invalid-argument
// rejection, before any storage code runs.
Result<StorageChangeMode> read_storage_change_mode(const host::CommandArguments& arguments, std::string_view key);

// The preview step of the storage commands, for the blocking pool.
StorageResult<StoragePreview> run_storage_preview_task(const std::filesystem::path& data_root,
                                                       const std::filesystem::path& selected_directory,
                                                       StorageChangeMode mode,
                                                       const std::filesystem::path& local_data_folder);

}  // namespace vornai_vizez_desktop::sidecar
