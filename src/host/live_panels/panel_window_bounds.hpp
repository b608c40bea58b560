#pragma once

#include <optional>
#include <string_view>

#include "host/live_panels/panel_geometry.hpp"
#include "platform/error.hpp"
#include "shell/application.hpp"

namespace vornai_vizez_desktop::host {

inline constexpr std::string_view kLivePanelUnavailable = "live_panel_unavailable";
inline constexpr std::string_view kLivePanelResizeUnavailable = "live_panel_resize_unavailable";
inline constexpr std::string_view kLivePanelMoveUnavailable = "live_panel_move_unavailable";
inline constexpr std::string_view kLivePanelLayoutUnavailable = "live_panel_layout_unavailable";

// The window's outer position and inner size, as the layout keeps them.
LivePanelBounds window_bounds(const shell::WindowState& state);

// The work area of the monitor the window is on, else the primary monitor's; none when neither can be had (also
// when the window's state could not be read and there is no primary monitor). Each caller turns none into its own
// code.
std::optional<LivePanelBounds> window_work_area(const Result<shell::WindowState>& state, shell::Application& app);

// Inner size first, then the position; a failed size leaves the window where it is. Fails with
// "live_panel_resize_unavailable".
Result<void> apply_panel_bounds(shell::Window& window, const LivePanelBounds& bounds);

// The window's scale factor when its state could be read, else 1: for limits only, where a missing factor means
// the unscaled table.
double scale_factor_or_one(const Result<shell::WindowState>& state);

}  // namespace vornai_vizez_desktop::host
