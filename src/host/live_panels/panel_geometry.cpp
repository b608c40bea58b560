#include "host/live_panels/panel_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vornai_vizez_desktop::host {
namespace {

constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

struct AxisResult {
  std::int64_t position;
  std::uint32_t size;
};

// One axis of the clamp: the size within [smallest, largest], then the position within the area.
AxisResult clamp_axis(std::int64_t position, std::uint32_t size, std::uint32_t min_size, std::uint32_t max_size,
                      std::int64_t area_start, std::uint32_t area_size) {
  std::uint32_t largest = std::max<std::uint32_t>(std::min(max_size, area_size), 1);
  std::uint32_t smallest = std::min(min_size, largest);
  std::uint32_t new_size = std::min(std::max(size, smallest), largest);
  std::int64_t range_end = area_start + static_cast<std::int64_t>(area_size) - static_cast<std::int64_t>(new_size);
  // An empty area (width or height 0) leaves the range empty; the window then sits at the area's start, which
  // always fits 32 bits.
  std::int64_t new_position = std::max(area_start, std::min(position, range_end));
  return {new_position, new_size};
}

}  // namespace

LivePanelBounds live_panel_bounds(const shell::Rect& rect) {
  return {rect.x, rect.y, static_cast<std::uint32_t>(std::max(rect.width, 0)),
          static_cast<std::uint32_t>(std::max(rect.height, 0))};
}

std::int64_t saturate_to_i64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; every double at or above it lies outside the range.
  if (value >= 9223372036854775808.0) return kI64Max;
  if (value <= -9223372036854775808.0) return kI64Min;
  return static_cast<std::int64_t>(value);
}

std::int64_t physical_pixels(double logical, double scale_factor) {
  return saturate_to_i64(std::round(logical * scale_factor));
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? kI64Max : kI64Min;
  return sum;
}

std::optional<std::int32_t> fit_i32(std::int64_t value) {
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

LivePanelBounds clamp_panel_bounds(const LivePanelBounds& bounds, const PanelSizeLimits& limits,
                                   const LivePanelBounds& area) {
  auto horizontal = clamp_axis(bounds.x, bounds.width, limits.min_width, limits.max_width, area.x, area.width);
  auto vertical = clamp_axis(bounds.y, bounds.height, limits.min_height, limits.max_height, area.y, area.height);
  // Both positions lie between the area's start and the bounds' own 32-bit position, so they fit.
  return {static_cast<std::int32_t>(horizontal.position), static_cast<std::int32_t>(vertical.position),
          horizontal.size, vertical.size};
}

LivePanelBounds offset_panel_bounds(const LivePanelBounds& bounds, const PanelSizeLimits& limits,
                                    const LivePanelBounds& area, double scale_factor, double offset_x, double offset_y) {
  std::int64_t dx = physical_pixels(offset_x, scale_factor);
  std::int64_t dy = physical_pixels(offset_y, scale_factor);
  LivePanelBounds moved = bounds;
  moved.x = fit_i32(saturating_add(bounds.x, dx)).value_or(area.x);
  moved.y = fit_i32(saturating_add(bounds.y, dy)).value_or(area.y);
  return clamp_panel_bounds(moved, limits, area);
}

}  // namespace vornai_vizez_desktop::host
