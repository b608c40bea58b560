/*
 * Puts a finished text on disk by writing a temporary file first and then swapping it in for the
 * document. Process id and clock time give that file its name, and the same pair gives a move its
 * operation id. The document's name is touched only by the last step, so a failure before it
 * leaves the old content in place.
 */
#include "sidecar/storage_location/storage_document_writer.hpp"

#include "platform/file_replace.hpp"
#include "platform/files.hpp"
#include "platform/link_safe_files.hpp"
#include "sidecar/storage_location/checked_path.hpp"

namespace vornai_vizez_desktop::sidecar {
namespace {

bool is_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    // The mask drops the length bits of the lead byte and each later byte adds six bits. For E2 82
    // AC the lead gives 0x2, then 0x82, then 0x20AC.
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

}  // namespace

// Clamped before the cast, because -1 would otherwise become 18446744073709551615.
std::uint64_t storage_unix_ms(const platform::Clock& clock) {
  auto ms = clock.wall_now_ms();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string new_storage_operation_id(const platform::Clock& clock) {
  return "storage-" + std::to_string(platform::current_process_id()) + "-" + std::to_string(storage_unix_ms(clock));
}

std::string storage_temporary_file_name(const std::filesystem::path& document, const platform::Clock& clock) {
  std::string name = document.filename().native();
  if (name.empty() || !is_utf8(name)) name = "storage";
  return "." + name + "." + new_storage_operation_id(clock) + ".tmp";
}

StorageResult<void> write_storage_document(const std::filesystem::path& document, std::string_view text,
                                           const platform::Clock& clock) {
  // A bare file name has an empty parent and is refused, not taken as a file in the current
  // directory.
  auto parent = document.parent_path();
  if (parent.empty()) return std::unexpected(StorageError::path_invalid(storage_detail::kDocumentParentMissing));
  auto folder = TRY(ensure_directory(parent));

  // Temporary file and document share the folder that ensure_directory returned, so the
  // replacement stays inside one directory and uses the checked path.
  auto temporary = folder / storage_temporary_file_name(document, clock);
  std::string content(text);
  content += '\n';
  auto written = platform::write_new_file_synced(temporary, content, platform::kPrivateFileMode);
  if (!written) return std::unexpected(StorageError::io(written.error()));
  if (auto replaced = platform::replace_file_atomically(temporary, folder / document.filename()); !replaced) {
    return std::unexpected(StorageError::io(replaced.error()));
  }
  return {};
}

}  // namespace vornai_vizez_desktop::sidecar
