/*
 * Turns a storage error into its single-line text: the name of the fault first, then, for the
 * variants that carry data, their values after colons.
 */
#include "sidecar/storage_location/storage_error.hpp"

namespace vornai_vizez_desktop::sidecar {

std::string StorageError::text() const {
  switch (variant) {
    case Variant::PathInvalid:
      return "storage_path_invalid:" + std::string(detail);
    case Variant::PathUnsafe:
      return "storage_path_unsafe:" + std::string(detail);
    case Variant::DestinationExists:
      return "storage_destination_exists";
    case Variant::SpaceInsufficient:
      return "storage_space_insufficient:" + std::to_string(required_bytes) + ":" + std::to_string(available_bytes);
    case Variant::SourceChanged:
      return "storage_source_changed";
    case Variant::PreferenceInvalid:
      return "storage_preference_invalid";
    case Variant::Io:
      return "storage_io_failed:" + std::string(platform::io_error_kind_name(io_kind));
    case Variant::DocumentInvalid:
      return "storage_document_invalid:" + std::to_string(position.line) + ":" + std::to_string(position.column);
  }
  // The switch has no default label, so a compiler can warn when a new variant lacks its case.
  // Only a value outside the enumerators gets here.
  return "storage_io_failed:Uncategorized";
}

}  // namespace vornai_vizez_desktop::sidecar
