#pragma once

#include <array>
#include <cstdint>

namespace vornai_vizez_desktop::context {

// The program's mark at 16 x 16, RGBA rows from the top: a blue "V" on a navy rounded square.
std::array<std::uint8_t, 16 * 16 * 4> default_icon_rgba();

}  // namespace vornai_vizez_desktop::context
