/*
 * Brings the main window back on screen. A request passes the gate, then makes one attempt at once
 * on the calling thread and starts a thread that repeats it up to twice. Each attempt compares the
 * window's state with a monitor's work area and moves the window if needed before asking for
 * focus.
 */
#include "host/lifecycle/main_window_restore.hpp"

#include <algorithm>

#include "context/app_context.hpp"
#include "sidecar/local_core/sidecar_state.hpp"

namespace vornai_vizez_desktop::host {

void LateMainWindowRestore::spawn(shell::Application& application, shell::Window window) {
  bool idle = false;
  // The exchange lets one caller through. The flag must be cleared both when the thread finishes
  // and when it fails to start, or no later restore could spawn again.
  if (!running_.compare_exchange_strong(idle, true)) return;
  auto started = timers_.start("vornai-main-window-restore", [this, &application, window](
                                                                  const platform::TimerThreads::Pause& pause) mutable {
    if (pause(kFirstPause)) {
      (void)attempt_main_window_restore(application, window);
      if (pause(kSecondPause)) (void)attempt_main_window_restore(application, window);
    }
    running_.store(false, std::memory_order_release);
  });
  if (!started) running_.store(false, std::memory_order_release);
}

Result<void> request_main_window_restore(const ApplicationHandle& app, RestoreSource source) {
  if (!app.sidecar.restore_gate().admit(source)) return {};
  return restore_main_window(app);
}

Result<void> restore_main_window(const ApplicationHandle& app) {
  auto main = app.shell.get_window(context::kMainWindowLabel);
  if (!main) return fail("window_not_found");
  auto restored = attempt_main_window_restore(app.shell, *main);
  // Runs even when the first attempt failed, so a later one may still succeed.
  app.late_restore.spawn(app.shell, std::move(*main));
  return restored;
}

void open_main_window_restore_gate(const ApplicationHandle& app) {
  if (app.sidecar.restore_gate().open()) (void)restore_main_window(app);
}

Result<void> attempt_main_window_restore(shell::Application& application, shell::Window& window) {
  TRY(window.show());
  TRY(window.unminimize());
  TRY(keep_window_on_monitor(application, window));
  return window.set_focus();
}

Result<void> keep_window_on_monitor(shell::Application& application, shell::Window& window) {
  auto state = window.state();
  std::optional<shell::Rect> area;
  if (state && state->monitor) area = state->monitor->work_area;
  if (!area) {
    if (auto primary = application.primary_monitor()) area = primary->work_area;
  }
  // Without a work area the window stays put and focus still follows, even if the state query
  // failed.
  if (!area) return {};
  if (!state) return std::unexpected(state.error());
  auto target = position_on_work_area(*area, {state->outer.x, state->outer.y, state->inner_width, state->inner_height});
  if (!target) return {};
  return window.set_outer_position(target->x, target->y);
}

std::optional<shell::Rect> position_on_work_area(const shell::Rect& area, const shell::Rect& window) {
  if (area.width <= 0 || area.height <= 0) return std::nullopt;
  auto clamp_axis = [](std::int64_t start, std::int64_t extent, std::int64_t window_extent, std::int64_t value) {
    // For an area of 1920 from 0 and a window of 800 the largest start is 1120, so 1500 becomes
    // 1120. A window of 2500 gives 0, the near edge. Capping the window's extent keeps `largest`
    // from falling below `start`, which std::clamp requires.
    std::int64_t largest = start + extent - std::min(extent, std::max<std::int64_t>(window_extent, 0));
    return std::clamp(value, start, largest);
  };
  shell::Rect target = window;
  target.x = static_cast<int>(clamp_axis(area.x, area.width, window.width, window.x));
  target.y = static_cast<int>(clamp_axis(area.y, area.height, window.height, window.y));
  if (target == window) return std::nullopt;
  return target;
}

}  // namespace vornai_vizez_desktop::host
