#include "host/live_panels/secondary_window_placement.hpp"

#include <string>

#include "host/live_panels/panel_size_limits.hpp"
#include "host/live_panels/panel_window_bounds.hpp"

namespace vornai_vizez_desktop::host {
namespace {

// Bounds that an earlier, taller recording control left in layouts; it now starts wider and shorter.
constexpr LivePanelBounds kOldRecordingControlBounds{750, 48, 420, 190};
constexpr LivePanelBounds kRecordingControlBounds{750, 48, 480, 176};

bool contains(const LivePanelBounds& area, std::int64_t x, std::int64_t y) {
  return area.x <= x && x < std::int64_t{area.x} + area.width && area.y <= y && y < std::int64_t{area.y} + area.height;
}

// The first listed monitor whose work area holds the bounds' centre, else the primary monitor.
std::optional<LivePanelBounds> work_area_of_saved_bounds(shell::Application& app, const LivePanelBounds& saved) {
  const auto listed = app.available_monitors();
  std::int64_t centre_x = std::int64_t{saved.x} + saved.width / 2;
  std::int64_t centre_y = std::int64_t{saved.y} + saved.height / 2;
  for (const auto& monitor : listed) {
    auto area = live_panel_bounds(monitor.work_area);
    if (contains(area, centre_x, centre_y)) return area;
  }
  if (listed.empty()) return std::nullopt;
  return live_panel_bounds(listed.front().work_area);  // the primary monitor
}

}  // namespace

Result<void> place_secondary_window(shell::Application& app, const LivePanelState& state, shell::Window& window,
                                    std::string_view label) {
  if (!is_secondary_window_label(label)) return fail(std::string(kLivePanelUnavailable));
  const auto window_state = window.state();
  auto limits = *panel_size_limits(label, scale_factor_or_one(window_state));
  auto saved = state.saved_bounds(label);
  if (label == kRecordingControlLabel && saved == kOldRecordingControlBounds) saved = kRecordingControlBounds;
  // Read even with saved bounds: a window whose bounds cannot be read is left alone.
  if (!window_state) return fail(std::string(kLivePanelResizeUnavailable));

  auto to_place = saved.value_or(window_bounds(*window_state));
  std::optional<LivePanelBounds> area;
  if (saved) area = work_area_of_saved_bounds(app, *saved);
  if (!area) area = window_work_area(window_state, app);
  if (!area) return fail(std::string(kLivePanelResizeUnavailable));
  return apply_panel_bounds(window, clamp_panel_bounds(to_place, limits, *area));
}

}  // namespace vornai_vizez_desktop::host
