#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "sidecar/storage_location/storage_change_mode.hpp"
#include "sidecar/storage_location/storage_error.hpp"
#include "sidecar/storage_location/storage_preview.hpp"

namespace vornai_vizez_desktop::sidecar {

// The folder a moved data root lives in, made inside the folder the user chose unless that folder bears the name.
inline constexpr std::string_view kStorageTargetFolderName = "VornAI Daruv";
// Room kept free beyond the copied bytes: the larger of 64 MiB and a twentieth of the source.
inline constexpr std::uint64_t kStorageSpaceMargin = 67'108'864;
inline constexpr std::uint64_t kStorageMarginDivisor = 20;

// The free bytes a move of `source_bytes` needs, saturating.
std::uint64_t storage_required_bytes(StorageChangeMode mode, std::uint64_t source_bytes);

// The target folder for a chosen (resolved) folder: itself when its last name is "VornAI Daruv" in any ASCII
// letter case, else that name inside it.
std::filesystem::path storage_target_root(const std::filesystem::path& chosen_folder);

// Works out the move of the data root into `chosen_folder` without changing anything on disk: the target, the
// overlap and existing-target refusals, the inventory for "copy_and_switch" and the free space on the chosen
// folder's file system. `local_data_folder` is the application's, whose own folders never move with a data root.
StorageResult<StoragePreview> preview_storage_location_change(const std::filesystem::path& data_root,
                                                              const std::filesystem::path& chosen_folder,
                                                              StorageChangeMode mode,
                                                              const std::filesystem::path& local_data_folder);

}  // namespace vornai_vizez_desktop::sidecar
