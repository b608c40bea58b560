#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/error.hpp"
#include "sidecar/storage_location/storage_change_mode.hpp"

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

// Whether a plan made again still describes the same move. Free space is a snapshot and is not compared.
bool same_storage_plan(const StoragePreview& a, const StoragePreview& b);

// The reply form: the eight fields as keys in field order, the mode as its wire string. A path that is not
// UTF-8 has no JSON form: "path contains invalid UTF-8 characters".
Result<nlohmann::ordered_json> storage_preview_json(const StoragePreview& preview);

// A path as JSON text, or the same failure.
Result<std::string> storage_path_text(const std::filesystem::path& path);

}  // namespace vornai_vizez_desktop::sidecar
