#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vornai_vizez_desktop::sidecar {

// What a data root move does with the existing data: leave it (future_only) or copy it along.
enum class StorageChangeMode : std::uint8_t { FutureOnly = 0, CopyAndSwitch = 1 };

constexpr std::string_view storage_change_mode_wire(StorageChangeMode mode) {
  return mode == StorageChangeMode::FutureOnly ? "future_only" : "copy_and_switch";
}

// Exactly the wire strings, in that letter case.
constexpr std::optional<StorageChangeMode> parse_storage_change_mode(std::string_view wire) {
  if (wire == "future_only") return StorageChangeMode::FutureOnly;
  if (wire == "copy_and_switch") return StorageChangeMode::CopyAndSwitch;
  return std::nullopt;
}

}  // namespace vornai_vizez_desktop::sidecar
