#pragma once

#include <cstdint>
#include <optional>

#include "shell/window.hpp"

namespace vornai_vizez_desktop::host {

// The bounds of a secondary window in physical pixels: the outer frame's top-left corner and the inner size.
struct LivePanelBounds {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const LivePanelBounds&, const LivePanelBounds&) = default;
};

// The shell's rectangle as bounds; a negative extent counts as empty.
LivePanelBounds live_panel_bounds(const shell::Rect& rect);

struct PanelSizeLimits {
  std::uint32_t min_width = 0;
  std::uint32_t min_height = 0;
  std::uint32_t max_width = 0;
  std::uint32_t max_height = 0;

  friend bool operator==(const PanelSizeLimits&, const PanelSizeLimits&) = default;
};

// A logical distance sent by a page, in physical pixels: times the scale factor, halves rounded away from zero,
// saturated to the signed 64-bit range; not-a-number gives 0.
std::int64_t physical_pixels(double logical, double scale_factor);

// The same saturating conversion for a value already in physical pixels.
std::int64_t saturate_to_i64(double value);

// Keeps the size within the limits and the work area, then the position inside the work area. Cannot fail.
LivePanelBounds clamp_panel_bounds(const LivePanelBounds& bounds, const PanelSizeLimits& limits,
                                   const LivePanelBounds& area);

// Moves bounds by a page's logical offset, then clamps them; a position past the 32-bit range falls back to the
// work area's origin.
LivePanelBounds offset_panel_bounds(const LivePanelBounds& bounds, const PanelSizeLimits& limits,
                                    const LivePanelBounds& area, double scale_factor, double offset_x, double offset_y);

// Signed 64-bit addition that stops at the range's ends instead of overflowing.
std::int64_t saturating_add(std::int64_t a, std::int64_t b);

// The value as a signed 32-bit coordinate, none when it does not fit.
std::optional<std::int32_t> fit_i32(std::int64_t value);

}  // namespace vornai_vizez_desktop::host
