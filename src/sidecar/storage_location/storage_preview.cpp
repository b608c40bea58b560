#include "sidecar/storage_location/storage_preview.hpp"

#include "platform/text.hpp"

namespace vornai_vizez_desktop::sidecar {

bool same_storage_plan(const StoragePreview& a, const StoragePreview& b) {
  return a.mode == b.mode && a.source_root == b.source_root && a.target_root == b.target_root &&
         a.file_count == b.file_count && a.source_bytes == b.source_bytes && a.required_bytes == b.required_bytes &&
         a.inventory_sha256 == b.inventory_sha256;
}

Result<std::string> storage_path_text(const std::filesystem::path& path) {
  if (!platform::is_valid_utf8(path.native())) return fail("path contains invalid UTF-8 characters");
  return path.native();
}

Result<nlohmann::ordered_json> storage_preview_json(const StoragePreview& preview) {
  nlohmann::ordered_json reply;
  reply["mode"] = storage_change_mode_wire(preview.mode);
  reply["source_root"] = TRY(storage_path_text(preview.source_root));
  reply["target_root"] = TRY(storage_path_text(preview.target_root));
  reply["file_count"] = preview.file_count;
  reply["source_bytes"] = preview.source_bytes;
  reply["required_bytes"] = preview.required_bytes;
  reply["available_bytes"] = preview.available_bytes;
  reply["inventory_sha256"] = preview.inventory_sha256;
  return reply;
}

}  // namespace vornai_vizez_desktop::sidecar
