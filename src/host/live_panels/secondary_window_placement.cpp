#include "host/live_panels/secondary_window_placement.hpp"

#include <string>

#include "host/live_panels/panel_size_limits.hpp"
#include "host/live_panels/panel_window_bounds.hpp"

namespace vornai_vizez_desktop::host {
namespace {

// Bounds that an earlier, taller recording control left in layouts; it now starts wider and shorter.
constexpr LivePanelBounds kOldRecordingControlBounds{750, 48, 420, 190};
constexpr LivePanelBounds kRecordingControlBounds{750, 48, 480, 176};

bool contains(const PanelWorkArea& area, std::int64_t x, std::int64_t y) {
  return area.x <= x && x < std::int64_t{area.x} + area.width && area.y <= y && y < std::int64_t{area.y} + area.height;
}

// The first listed monitor whose work area holds the bounds' centre, else the primary monitor.
std::optional<PanelWorkArea> work_area_of_saved_bounds(const MonitorSource& monitors, const LivePanelBounds& saved) {
  auto listed = monitors.available_monitors();
  if (!listed) return std::nullopt;
  std::int64_t centre_x = std::int64_t{saved.x} + saved.width / 2;
  std::int64_t centre_y = std::int64_t{saved.y} + saved.height / 2;
  for (const auto& monitor : *listed) {
    if (contains(monitor.work_area, centre_x, centre_y)) return monitor.work_area;
  }
  auto primary = monitors.primary_monitor();
  if (!primary || !*primary) return std::nullopt;
  return (*primary)->work_area;
}

}  // namespace

Result<void> place_secondary_window(const PanelApplication& app, const LivePanelState& state, PanelWindow& window,
                                    std::string_view label) {
  if (!is_secondary_window_label(label)) return fail(std::string(kLivePanelUnavailable));
  auto limits = *panel_size_limits(label, scale_factor_or_one(window));
  auto saved = state.saved_bounds(label);
  if (label == kRecordingControlLabel && saved == kOldRecordingControlBounds) saved = kRecordingControlBounds;
  // Read even with saved bounds: a window whose bounds cannot be read is left alone.
  auto current = TRY(read_window_bounds(window));

  auto to_place = saved.value_or(current);
  std::optional<PanelWorkArea> area;
  if (saved) area = work_area_of_saved_bounds(app, *saved);
  if (!area) area = window_work_area(window, app);
  if (!area) return fail(std::string(kLivePanelResizeUnavailable));
  return apply_panel_bounds(window, clamp_panel_bounds(to_place, limits, *area));
}

}  // namespace vornai_vizez_desktop::host
