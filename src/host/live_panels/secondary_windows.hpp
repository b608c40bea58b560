#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/command_dispatch.hpp"
#include "host/live_panels/capture_protection.hpp"
#include "host/live_panels/live_panel_state.hpp"
#include "shell/application.hpp"

namespace vornai_vizez_desktop::host {

inline constexpr std::string_view kSecondarySurfaceShownEvent = "vornai-secondary-surface-shown";
inline constexpr std::string_view kRecordingControlVisibilityEvent = "vornai-recording-control-visibility";
inline constexpr std::string_view kLivePanelForbidden = "live_panel_forbidden";
inline constexpr std::string_view kRecordingControlUnavailable = "recording_control_unavailable";

// The fixed description of one secondary window. Sizes and positions are logical pixels: only the build uses
// them; everything after it works in physical pixels.
struct LivePanelSpec {
  double width, height;
  double min_width, min_height;
  double max_width, max_height;
  double x, y;
  std::string_view panel;
  std::string_view label;
  std::string_view url_fragment;
  std::string_view title;
  bool resizable, transparent, skip_taskbar, maximizable, always_on_top, exclude_from_capture, decorations, shadow,
      visible;
};

// Exactly "summary" or "translation"; the recording control is not a live panel.
const LivePanelSpec* find_live_panel_spec(std::string_view panel);
const LivePanelSpec& recording_control_spec();

// The local core's page with the spec's fragment.
std::string secondary_window_url(const LivePanelSpec& spec);
// The shell's window description of a spec: hidden, at its default place.
shell::WindowSpec secondary_window_spec(const LivePanelSpec& spec);

// "vornai-secondary-surface-shown" to the window of the label, with its surface name; nothing for other labels.
void emit_secondary_surface_shown(shell::Application& app, std::string_view label);
// "vornai-recording-control-visibility" to every window.
void emit_recording_control_visibility(shell::Application& app, bool visible);

// The command bodies.
Result<CaptureProtectionStatus> show_live_panel(shell::Application& app, const LivePanelState& state,
                                                std::string_view panel);
Result<void> show_recording_control(shell::Application& app, const LivePanelState& state);
Result<void> hide_live_panel(shell::Application& app, LivePanelState& state, std::string_view calling_label,
                             std::string_view panel);

// What every secondary window does with its own window events: a move or resize schedules a layout save, a focus
// gained announces the surface again. The run-event handler hands it the events of the three labels, so a window
// built anew after a close has its handler at once.
void handle_secondary_window_event(shell::Application& app, LivePanelState& state, std::string_view label,
                                   shell::WindowEventKind kind);

// `show_live_panel` and `show_recording_control` (tasks, serialised per window so that two quick calls build one
// window), `hide_live_panel` (synchronous) and `get_live_panel_capture_protection`. `minimize_live_panel` is
// deliberately not routed. `app` must outlive the routes.
std::vector<CommandRoute> secondary_window_command_routes(shell::Application& app);

}  // namespace vornai_vizez_desktop::host
