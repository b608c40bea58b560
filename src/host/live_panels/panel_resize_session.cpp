/*
 * Turns the pointer's travel during a resize gesture into new window bounds. The direction selects
 * at most one moving edge per axis, the travel is converted to physical pixels, and each axis
 * shifts its edge in 64-bit arithmetic before the result is narrowed to 32 bits and clamped.
 * Nothing is kept between calls: a result depends only on the session and the current pointer, so
 * a later update never builds on an earlier one.
 */
#include "host/live_panels/panel_resize_session.hpp"

#include <algorithm>
#include <array>
#include <limits>

namespace vornai_vizez_desktop::host {
namespace {

// The parser casts the index found here straight to the enum, so the order must match the enum's
// values: "west" is at index 6, which is PanelResizeDirection::West.
constexpr std::array<std::string_view, 8> kDirectionNames = {
    "north", "northeast", "east", "southeast", "south", "southwest", "west", "northwest"};

enum class Edge { Start, End, None };

struct MovingEdges {
  Edge horizontal;  // Start: left, End: right
  Edge vertical;    // Start: top, End: bottom
};

MovingEdges moving_edges(PanelResizeDirection direction) {
  switch (direction) {
    case PanelResizeDirection::North: return {Edge::None, Edge::Start};
    case PanelResizeDirection::Northeast: return {Edge::End, Edge::Start};
    case PanelResizeDirection::East: return {Edge::End, Edge::None};
    case PanelResizeDirection::Southeast: return {Edge::End, Edge::End};
    case PanelResizeDirection::South: return {Edge::None, Edge::End};
    case PanelResizeDirection::Southwest: return {Edge::Start, Edge::End};
    case PanelResizeDirection::West: return {Edge::Start, Edge::None};
    case PanelResizeDirection::Northwest: return {Edge::Start, Edge::Start};
  }
  // Reached only by a value outside the eight named directions; no edge moves then.
  return {Edge::None, Edge::None};
}

// Below `low` becomes `low`, else above `high` becomes `high`; defined even when low > high.
std::int64_t keep_between(std::int64_t value, std::int64_t low, std::int64_t high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

struct AxisEdges {
  std::int64_t start;
  std::int64_t end;
};

// One axis of the gesture: the moving edge follows the travel, kept within the size range and the work area.
AxisEdges move_edge(Edge edge, std::int64_t position, std::uint32_t size, std::int64_t travel,
                    std::uint32_t min_size, std::uint32_t max_size, std::int64_t area_start, std::uint32_t area_size) {
  std::int64_t smallest = std::max<std::int64_t>(std::min(min_size, area_size), 1);
  std::int64_t largest = std::max<std::int64_t>(std::min(max_size, area_size), 1);
  std::int64_t start = position;
  std::int64_t end = position + size;
  std::int64_t area_end = area_start + area_size;
  switch (edge) {
    case Edge::Start:
      // The right or bottom edge stays fixed. With position 100, size 500, a minimum of 480 and an
      // area starting at 0, the end is 600, so a travel of 300 stops at 600 - 480 = 120 instead of
      // reaching 400.
      start = keep_between(saturating_add(position, travel), std::max(end - largest, area_start), end - smallest);
      break;
    case Edge::End:
      end = keep_between(saturating_add(end, travel), position + smallest, std::min(position + largest, area_end));
      break;
    case Edge::None: break;
  }
  return {start, end};
}

// If the start bounds lie outside the work area, the limits in move_edge can cross and leave the
// end before the start; the caller's minimum size replaces such a negative extent.
std::uint32_t size_or(std::int64_t size, std::uint32_t fallback) {
  if (size < 0 || size > std::numeric_limits<std::uint32_t>::max()) return fallback;
  return static_cast<std::uint32_t>(size);
}

}  // namespace

std::optional<PanelResizeDirection> parse_panel_resize_direction(std::string_view text) {
  auto found = std::find(kDirectionNames.begin(), kDirectionNames.end(), text);
  if (found == kDirectionNames.end()) return std::nullopt;
  return static_cast<PanelResizeDirection>(found - kDirectionNames.begin());
}

LivePanelBounds resized_panel_bounds(const PanelResizeSession& session, double pointer_x, double pointer_y) {
  const auto& start = session.start_bounds;
  const auto& area = session.work_area;
  const auto& limits = session.size_limits;
  auto edges = moving_edges(session.direction);
  // Subtracting before scaling means one rounding per update: 3 logical pixels at scale 1.5 give
  // 4.5, which becomes 5.
  std::int64_t dx = physical_pixels(pointer_x - session.start_pointer_x, session.scale_factor);
  std::int64_t dy = physical_pixels(pointer_y - session.start_pointer_y, session.scale_factor);

  auto horizontal = move_edge(edges.horizontal, start.x, start.width, dx, limits.min_width, limits.max_width,
                              area.x, area.width);
  auto vertical = move_edge(edges.vertical, start.y, start.height, dy, limits.min_height, limits.max_height,
                            area.y, area.height);
  LivePanelBounds bounds{fit_i32(horizontal.start).value_or(area.x), fit_i32(vertical.start).value_or(area.y),
                         size_or(horizontal.end - horizontal.start, limits.min_width),
                         size_or(vertical.end - vertical.start, limits.min_height)};
  return clamp_panel_bounds(bounds, limits, area);
}

}  // namespace vornai_vizez_desktop::host
