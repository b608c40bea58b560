/*
 * Translates between the shell's window values and the panels' bounds, in both directions. The
 * work area and scale factor helpers accept a failed state read and fall back to the primary
 * monitor or to 1, so callers can pass the read's result on unchecked.
 */
#include "host/live_panels/panel_window_bounds.hpp"

#include <climits>
#include <string>

namespace vornai_vizez_desktop::host {

LivePanelBounds window_bounds(const shell::WindowState& state) {
  return live_panel_bounds(
      shell::Rect{state.outer.x, state.outer.y, state.inner_width, state.inner_height});
}

std::optional<LivePanelBounds> window_work_area(const Result<shell::WindowState>& state, shell::Application& app) {
  if (state && state->monitor) return live_panel_bounds(state->monitor->work_area);
  if (auto primary = app.primary_monitor()) return live_panel_bounds(primary->work_area);
  return std::nullopt;
}

Result<void> apply_panel_bounds(shell::Window& window, const LivePanelBounds& bounds) {
  // The sizes are unsigned but go to the shell as int, so 3000000000 is cut to 2147483647 instead
  // of turning negative.
  auto to_int = [](std::uint32_t value) { return static_cast<int>(std::min<std::uint32_t>(value, INT_MAX)); };
  if (!window.set_inner_size(to_int(bounds.width), to_int(bounds.height))) {
    return fail(std::string(kLivePanelResizeUnavailable));
  }
  if (!window.set_outer_position(bounds.x, bounds.y)) return fail(std::string(kLivePanelResizeUnavailable));
  return {};
}

double scale_factor_or_one(const Result<shell::WindowState>& state) {
  return state ? static_cast<double>(state->scale_factor) : 1.0;
}

}  // namespace vornai_vizez_desktop::host
