/*
 * Defines the error value that storage functions return through StorageResult. A variant says what
 * went wrong, and a few plain members hold the data some variants need while the rest stay at
 * their defaults. The static factories set a variant together with its data, and text() reads only
 * the members that belong to it. That text also decides equality and feeds the conversion to the
 * command layer's error.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/error.hpp"
#include "platform/io_error_kind.hpp"
#include "platform/strict_json.hpp"

namespace vornai_vizez_desktop::sidecar {

// The fixed details of the two path variants, named after the fault they report.
namespace storage_detail {
// These literals live as long as the program, which matters because StorageError keeps only a view
// of them. They are also part of the outward text, as in "storage_path_invalid:absolute child
// required", so rewording one changes what callers receive.
inline constexpr std::string_view kAbsoluteChildRequired = "absolute child required";
inline constexpr std::string_view kDocumentParentMissing = "document parent missing";
inline constexpr std::string_view kSourceAndTargetOverlap = "source and target overlap";
inline constexpr std::string_view kTargetParentMissing = "target parent missing";
inline constexpr std::string_view kDestinationParentMissing = "destination parent missing";
inline constexpr std::string_view kDirectoryChainChanged = "directory chain changed";
inline constexpr std::string_view kDirectoryResolutionChanged = "directory resolution changed";
inline constexpr std::string_view kInventoryDirectoryUnsafe = "inventory directory unsafe";
inline constexpr std::string_view kInventoryEscapedRoot = "inventory escaped root";
inline constexpr std::string_view kInventoryContainsLink = "inventory contains link";
inline constexpr std::string_view kRegularFileRequired = "regular file required";
}  // namespace storage_detail

// The error of all storage code. Its text is its only outward form: the storage commands answer it as is.
struct StorageError {
  enum class Variant : std::uint8_t {
    PathInvalid,
    PathUnsafe,
    DestinationExists,
    SpaceInsufficient,
    SourceChanged,
    PreferenceInvalid,
    Io,
    DocumentInvalid,
  };

  // A default-built error is therefore an Io error of kind Other; there is no empty state.
  Variant variant = Variant::Io;
  // Characters viewed here must outlive the error; a view of a temporary string would dangle.
  std::string_view detail;                                       // PathInvalid, PathUnsafe: one of storage_detail
  std::uint64_t required_bytes = 0;                              // SpaceInsufficient
  std::uint64_t available_bytes = 0;                             // SpaceInsufficient
  platform::IoErrorKind io_kind = platform::IoErrorKind::Other;  // Io
  platform::JsonPosition position;                               // DocumentInvalid

  static StorageError path_invalid(std::string_view detail) { return with_detail(Variant::PathInvalid, detail); }
  static StorageError path_unsafe(std::string_view detail) { return with_detail(Variant::PathUnsafe, detail); }
  static StorageError destination_exists() { return of(Variant::DestinationExists); }
  // Required comes before available, here and in the text: (10, 4) gives
  // "storage_space_insufficient:10:4". Both have the same type, so the compiler does not notice
  // swapped arguments.
  static StorageError space_insufficient(std::uint64_t required, std::uint64_t available) {
    auto error = of(Variant::SpaceInsufficient);
    error.required_bytes = required;
    error.available_bytes = available;
    return error;
  }
  static StorageError source_changed() { return of(Variant::SourceChanged); }
  static StorageError preference_invalid() { return of(Variant::PreferenceInvalid); }
  static StorageError io(platform::IoErrorKind kind) {
    auto error = of(Variant::Io);
    error.io_kind = kind;
    return error;
  }
  // Only the kind is kept; the number and message of the error code are lost from here on.
  static StorageError io(const std::error_code& error) { return io(platform::io_error_kind(error)); }
  static StorageError document_invalid(platform::JsonPosition position) {
    auto error = of(Variant::DocumentInvalid);
    error.position = position;
    return error;
  }

  std::string text() const;
  // The command layer's form: the same text.
  Error to_error() const { return Error{text()}; }

  // Two Io errors from different codes are equal when both codes map to the same kind, and members
  // the variant does not use make no difference.
  friend bool operator==(const StorageError& a, const StorageError& b) { return a.text() == b.text(); }

 private:
  static StorageError of(Variant variant) {
    StorageError error;
    error.variant = variant;
    return error;
  }
  static StorageError with_detail(Variant variant, std::string_view detail) {
    auto error = of(variant);
    error.detail = detail;
    return error;
  }
};

template <typename T>
using StorageResult = std::expected<T, StorageError>;

}  // namespace vornai_vizez_desktop::sidecar
