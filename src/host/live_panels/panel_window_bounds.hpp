#pragma once

#include <optional>

#include "host/live_panels/panel_geometry.hpp"
#include "host/live_panels/panel_window.hpp"
#include "platform/error.hpp"

namespace vornai_vizez_desktop::host {

inline constexpr std::string_view kLivePanelUnavailable = "live_panel_unavailable";
inline constexpr std::string_view kLivePanelResizeUnavailable = "live_panel_resize_unavailable";
inline constexpr std::string_view kLivePanelMoveUnavailable = "live_panel_move_unavailable";
inline constexpr std::string_view kLivePanelLayoutUnavailable = "live_panel_layout_unavailable";

// Outer position and inner size; "live_panel_resize_unavailable" when either cannot be had.
Result<LivePanelBounds> read_window_bounds(const PanelWindow& window);

// The window's current monitor's work area, else the primary monitor's; none when neither can be had. Each caller
// turns none into its own code.
std::optional<PanelWorkArea> window_work_area(const PanelWindow& window, const MonitorSource& monitors);

// Inner size first, then the position; a failed size leaves the window where it is. Fails with
// "live_panel_resize_unavailable".
Result<void> apply_panel_bounds(PanelWindow& window, const LivePanelBounds& bounds);

// The window's scale factor when it can be had, else 1: for limits only, where a missing factor means the
// unscaled table.
double scale_factor_or_one(const PanelWindow& window);

}  // namespace vornai_vizez_desktop::host
