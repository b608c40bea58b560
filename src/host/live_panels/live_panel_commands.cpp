/*
 * Carries out the resize gestures and small moves that a secondary window asks for itself. A begin
 * freezes the starting bounds, work area, scale and limits in a session that LivePanelState keeps
 * under the window's label; updates compute from that session, and the end drops it and saves the
 * layout. A nudge needs no session: it reads the window afresh, moves it and leaves the saving to
 * the delayed saver.
 */
#include "host/live_panels/live_panel_commands.hpp"

#include <cmath>
#include <string>

#include "host/live_panels/live_panel_layout_save.hpp"
#include "host/live_panels/live_panel_state.hpp"
#include "host/live_panels/panel_resize_session.hpp"
#include "host/live_panels/panel_size_limits.hpp"
#include "host/live_panels/panel_window_bounds.hpp"

namespace vornai_vizez_desktop::host {
namespace {

// Pages send screen coordinates or summed key steps; anything beyond this is no pointer position.
constexpr double kCoordinateLimit = 10'000'000;

// NaN and infinities fail, and the limit itself passes: 10,000,000 is accepted, 10,000,001 is not.
bool valid_coordinate(double value) { return std::isfinite(value) && std::fabs(value) <= kCoordinateLimit; }

// The calling window, when it is one of the secondary windows.
Result<shell::Window> calling_panel_window(shell::Application& app, std::string_view label) {
  if (!is_secondary_window_label(label)) return refuse(kLivePanelUnavailable);
  auto window = app.get_window(label);
  if (!window) return refuse(kLivePanelUnavailable);
  return std::move(*window);
}

Result<nlohmann::json> begin_resize(shell::Application& app, CommandInvocation& call) {
  auto direction_text = TRY(call.arguments.text("direction"));
  auto pointer_x = TRY(call.arguments.number("pointerX"));
  auto pointer_y = TRY(call.arguments.number("pointerY"));
  auto& state = call.state<LivePanelState>();
  const auto& label = call.window_label();

  auto window = TRY(calling_panel_window(app, label));
  auto direction = parse_panel_resize_direction(direction_text);
  if (!direction) return refuse(kLivePanelResizeUnavailable);
  if (!valid_coordinate(pointer_x) || !valid_coordinate(pointer_y)) return refuse(kLivePanelResizeUnavailable);
  // One read gives the bounds, the monitor and the scale factor, which the limits need before the clamp.
  const auto window_state = window.state();
  auto area = window_work_area(window_state, app);
  // window_work_area takes the state as it came, read or failed, so nothing above this test may
  // dereference window_state.
  if (!area || !window_state) return refuse(kLivePanelResizeUnavailable);
  auto bounds = window_bounds(*window_state);
  const double scale = window_state->scale_factor;
  // Dereferenced unchecked, which relies on calling_panel_window having refused every label that
  // is not a secondary window's.
  auto limits = *panel_size_limits(label, scale);

  // Replaces a session left by a begin that had no end. The bounds are clamped first, so the
  // gesture starts from a place the limits allow.
  state.store_resize_session(label, PanelResizeSession{*direction, pointer_x, pointer_y, scale,
                                                       clamp_panel_bounds(bounds, limits, *area), *area, limits});
  return nullptr;
}

Result<nlohmann::json> update_resize(shell::Application& app, CommandInvocation& call) {
  auto pointer_x = TRY(call.arguments.number("pointerX"));
  auto pointer_y = TRY(call.arguments.number("pointerY"));
  auto& state = call.state<LivePanelState>();
  const auto& label = call.window_label();

  if (!valid_coordinate(pointer_x) || !valid_coordinate(pointer_y)) return refuse(kLivePanelResizeUnavailable);
  auto window = TRY(calling_panel_window(app, label));
  // This is a copy, and the stored session never advances: after updates at x 110 and then 130,
  // the second result depends on the begin and 130 alone, so a skipped update does no harm.
  auto session = state.find_resize_session(label);
  if (!session) return refuse(kLivePanelResizeUnavailable);
  // Nothing is read from the window system during the gesture: the begin fixed the area, scale and limits.
  TRY(apply_panel_bounds(window, resized_panel_bounds(*session, pointer_x, pointer_y)));
  return nullptr;
}

Result<nlohmann::json> end_resize(shell::Application& app, CommandInvocation& call) {
  auto& state = call.state<LivePanelState>();
  const auto& label = call.window_label();

  TRY(calling_panel_window(app, label));
  // The session goes before the save, so a failed save still ends the gesture. Ending without a
  // session is no error.
  state.remove_resize_session(label);
  TRY(save_live_panel_layout(app, state, label));
  return nullptr;
}

Result<nlohmann::json> nudge_position(shell::Application& app, CommandInvocation& call) {
  auto offset_x = TRY(call.arguments.number("offsetX"));
  auto offset_y = TRY(call.arguments.number("offsetY"));
  const auto& label = call.window_label();

  auto window = TRY(calling_panel_window(app, label));
  if (!valid_coordinate(offset_x) || !valid_coordinate(offset_y)) return refuse(kLivePanelMoveUnavailable);
  const auto window_state = window.state();
  auto area = window_work_area(window_state, app);
  if (!area || !window_state) return refuse(kLivePanelMoveUnavailable);
  const double scale = window_state->scale_factor;
  auto limits = *panel_size_limits(label, scale);
  auto bounds = window_bounds(*window_state);
  // The present bounds are clamped before the offset is applied, so the move starts from a place
  // within the limits.
  auto moved = offset_panel_bounds(clamp_panel_bounds(bounds, limits, *area), limits, *area, scale, offset_x, offset_y);
  TRY(apply_panel_bounds(window, moved));
  // Nudges that follow each other within the settle time only refresh the pending mark, so a run
  // of them ends in one save, where end_resize saves at once.
  schedule_live_panel_layout_save(app, call.state<LivePanelState>(), label);
  return nullptr;
}

}  // namespace

std::vector<CommandRoute> live_panel_command_routes(shell::Application& app) {
  return {
      {"begin_live_panel_resize", CommandRuns::Sync, [&app](CommandInvocation& call) { return begin_resize(app, call); }},
      {"update_live_panel_resize", CommandRuns::Sync,
       [&app](CommandInvocation& call) { return update_resize(app, call); }},
      {"end_live_panel_resize", CommandRuns::Sync, [&app](CommandInvocation& call) { return end_resize(app, call); }},
      {"nudge_live_panel_position", CommandRuns::Sync,
       [&app](CommandInvocation& call) { return nudge_position(app, call); }},
  };
}

}  // namespace vornai_vizez_desktop::host
