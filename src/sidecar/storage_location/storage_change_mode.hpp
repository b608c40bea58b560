#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vornai_vizez_desktop::sidecar {

// What a data root move does with the existing data: leave it (future_only) or copy it along.
enum class StorageChangeMode : std::uint8_t { FutureOnly = 0, CopyAndSwitch = 1 };

// The wire strings, by the modes' values; exactly these, in this letter case.
inline constexpr std::array<std::string_view, 2> kStorageChangeModeWires{"future_only", "copy_and_switch"};

constexpr std::string_view storage_change_mode_wire(StorageChangeMode mode) {
  return kStorageChangeModeWires[static_cast<std::size_t>(mode)];
}

}  // namespace vornai_vizez_desktop::sidecar
