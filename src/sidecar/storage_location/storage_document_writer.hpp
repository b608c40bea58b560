#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/clock.hpp"
#include "sidecar/storage_location/storage_error.hpp"

namespace vornai_vizez_desktop::sidecar {

// Milliseconds since 1970 for stored times, temporary names and operation ids; a clock before 1970 gives 0.
std::uint64_t storage_unix_ms(const platform::Clock& clock);

// "storage-" + process id + "-" + milliseconds since 1970: the id of one data root move.
std::string new_storage_operation_id(const platform::Clock& clock = platform::system_clock());

// ".<document name>.storage-<process id>-<milliseconds>.tmp" beside the document; "storage" stands in for a
// name that is missing or not UTF-8.
std::string storage_temporary_file_name(const std::filesystem::path& document, const platform::Clock& clock);

// Puts `text` (a complete document without its final line feed) in the document's place: the parent folder is
// checked (and created when it alone is missing), a new private temporary file beside the document is written
// with the final line feed and flushed, then replaces the document in one step. A failure leaves the document
// as it was; a temporary file already written stays where it is.
StorageResult<void> write_storage_document(const std::filesystem::path& document, std::string_view text,
                                           const platform::Clock& clock);

}  // namespace vornai_vizez_desktop::sidecar
