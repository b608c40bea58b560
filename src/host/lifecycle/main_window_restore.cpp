#include "host/lifecycle/main_window_restore.hpp"

#include <algorithm>

namespace vornai_vizez_desktop::host {

void LateMainWindowRestore::spawn(std::shared_ptr<WindowControl> window) {
  bool idle = false;
  if (!running_.compare_exchange_strong(idle, true)) return;
  auto started = timers_.start("vornai-main-window-restore", [this, window](const platform::TimerThreads::Pause& pause) {
    if (pause(kFirstPause)) {
      (void)attempt_main_window_restore(*window);
      if (pause(kSecondPause)) (void)attempt_main_window_restore(*window);
    }
    running_.store(false, std::memory_order_release);
  });
  if (!started) running_.store(false, std::memory_order_release);
}

Result<void> request_main_window_restore(const ApplicationHandle& app, RestoreSource source) {
  if (!app.restore_gate.admit(source)) return {};
  return restore_main_window(app);
}

Result<void> restore_main_window(const ApplicationHandle& app) {
  auto main = app.shell.main_window();
  if (!main) return fail("window_not_found");
  auto restored = attempt_main_window_restore(*main);
  app.late_restore.spawn(main);
  return restored;
}

void open_main_window_restore_gate(const ApplicationHandle& app) {
  if (app.restore_gate.open()) (void)restore_main_window(app);
}

Result<void> attempt_main_window_restore(WindowControl& window) {
  TRY(window.show());
  TRY(window.unminimize());
  TRY(keep_window_on_monitor(window));
  return window.focus();
}

Result<void> keep_window_on_monitor(WindowControl& window) {
  auto area = window.current_monitor_work_area();
  if (!area) area = window.primary_monitor_work_area();
  if (!area) return {};
  auto position = TRY(window.outer_position());
  auto size = TRY(window.inner_size());
  auto target = position_on_work_area(*area, position, size);
  if (!target) return {};
  return window.set_outer_position(*target);
}

std::optional<WindowPosition> position_on_work_area(const WorkArea& area, WindowPosition position, WindowSize size) {
  // An empty work area gives no range to clamp into; the window then stays where it is.
  if (area.width == 0 || area.height == 0) return std::nullopt;
  auto clamp_axis = [](std::int64_t start, std::int64_t extent, std::int64_t window_extent, std::int64_t value) {
    std::int64_t largest = start + extent - std::min(extent, window_extent);
    return std::clamp(value, start, largest);
  };
  std::int64_t x = clamp_axis(area.x, area.width, size.width, position.x);
  std::int64_t y = clamp_axis(area.y, area.height, size.height, position.y);
  WindowPosition target{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
  if (target == position) return std::nullopt;
  return target;
}

}  // namespace vornai_vizez_desktop::host
