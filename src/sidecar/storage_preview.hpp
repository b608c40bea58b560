#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "sidecar/storage_change_mode.hpp"

namespace vornai_vizez_desktop::sidecar {

// The plan of a data root move, as a preview works it out; the move and its journal work from it.
struct StoragePreview {
  StorageChangeMode mode = StorageChangeMode::FutureOnly;
  std::filesystem::path source_root;  // canonical
  std::filesystem::path target_root;  // canonical
  std::uint64_t file_count = 0;
  std::uint64_t source_bytes = 0;
  std::uint64_t required_bytes = 0;
  std::uint64_t available_bytes = 0;
  std::string inventory_sha256;  // 64 lower-case hexadecimal digits
};

}  // namespace vornai_vizez_desktop::sidecar
