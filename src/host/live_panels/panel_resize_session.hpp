#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/live_panels/panel_geometry.hpp"

namespace vornai_vizez_desktop::host {

// The edge or corner a resize gesture drags.
enum class PanelResizeDirection : std::uint8_t {
  North = 0,
  Northeast = 1,
  East = 2,
  Southeast = 3,
  South = 4,
  Southwest = 5,
  West = 6,
  Northwest = 7,
};

// Exactly one of the eight lower-case names; anything else is none.
std::optional<PanelResizeDirection> parse_panel_resize_direction(std::string_view text);

// What a resize gesture fixed at its begin: every update computes from these and the pointer's total travel, so
// rounding never accumulates and a lost or repeated update does no harm.
struct PanelResizeSession {
  PanelResizeDirection direction = PanelResizeDirection::East;
  double start_pointer_x = 0;  // logical pixels, as the page sent them
  double start_pointer_y = 0;
  double scale_factor = 1;
  LivePanelBounds start_bounds;  // already clamped to the limits and the work area
  LivePanelBounds work_area;
  PanelSizeLimits size_limits;
};

// The window's bounds for a pointer at (pointer_x, pointer_y) during the gesture, clamped.
LivePanelBounds resized_panel_bounds(const PanelResizeSession& session, double pointer_x, double pointer_y);

}  // namespace vornai_vizez_desktop::host
