#include "host/live_panels/panel_window_bounds.hpp"

#include <string>

namespace vornai_vizez_desktop::host {

Result<LivePanelBounds> read_window_bounds(const PanelWindow& window) {
  auto position = window.outer_position();
  if (!position) return fail(std::string(kLivePanelResizeUnavailable));
  auto size = window.inner_size();
  if (!size) return fail(std::string(kLivePanelResizeUnavailable));
  return LivePanelBounds{position->x, position->y, size->width, size->height};
}

std::optional<PanelWorkArea> window_work_area(const PanelWindow& window, const MonitorSource& monitors) {
  if (auto current = window.current_monitor(); current && *current) return (*current)->work_area;
  if (auto primary = monitors.primary_monitor(); primary && *primary) return (*primary)->work_area;
  return std::nullopt;
}

Result<void> apply_panel_bounds(PanelWindow& window, const LivePanelBounds& bounds) {
  if (!window.set_inner_size({bounds.width, bounds.height})) return fail(std::string(kLivePanelResizeUnavailable));
  if (!window.set_outer_position({bounds.x, bounds.y})) return fail(std::string(kLivePanelResizeUnavailable));
  return {};
}

double scale_factor_or_one(const PanelWindow& window) { return window.scale_factor().value_or(1.0); }

}  // namespace vornai_vizez_desktop::host
