/*
 * Adapts the shell's windows and application to the abstract control interfaces. Window queries
 * ask for the state anew on each call, and sizes turn from signed to unsigned on the way. The
 * application pointer is stored by `attach` and may be read from other threads, so each method
 * loads it once and treats null as no application yet.
 */
#include "host/lifecycle/shell_application_control.hpp"

#include <algorithm>

#include "host/lifecycle/application_close.hpp"

namespace vornai_vizez_desktop::host {

WorkArea work_area_of(const shell::Monitor& monitor) {
  const shell::Rect& area = monitor.work_area;
  // Clamped before the cast, since -1 would otherwise become 4294967295.
  return WorkArea{area.x, area.y, static_cast<std::uint32_t>(std::max(area.width, 0)),
                  static_cast<std::uint32_t>(std::max(area.height, 0))};
}

std::optional<WorkArea> ShellWindowControl::current_monitor_work_area() {
  auto state = window_.state();
  // A failed query and a window on no monitor both answer none.
  if (!state || !state->monitor) return std::nullopt;
  return work_area_of(*state->monitor);
}

std::optional<WorkArea> ShellWindowControl::primary_monitor_work_area() {
  auto primary = application_.primary_monitor();
  if (!primary) return std::nullopt;
  return work_area_of(*primary);
}

Result<WindowPosition> ShellWindowControl::outer_position() {
  auto state = TRY(window_.state());
  return WindowPosition{state.outer.x, state.outer.y};
}

Result<WindowSize> ShellWindowControl::inner_size() {
  auto state = TRY(window_.state());
  return WindowSize{static_cast<std::uint32_t>(std::max(state.inner_width, 0)),
                    static_cast<std::uint32_t>(std::max(state.inner_height, 0))};
}

Result<void> ShellWindowControl::set_outer_position(WindowPosition position) {
  return window_.set_outer_position(position.x, position.y);
}

std::shared_ptr<WindowControl> ShellApplicationControl::main_window() {
  // The acquire pairs with the release in `attach`, so a thread that sees the pointer also sees
  // what was written before it was stored.
  shell::Application* application = application_.load(std::memory_order_acquire);
  if (application == nullptr) return nullptr;
  auto window = application->get_window(kMainWindowLabel);
  if (!window) return nullptr;
  return std::make_shared<ShellWindowControl>(*application, std::move(*window));
}

Result<void> ShellApplicationControl::post_to_main_thread(std::function<void()> task) {
  shell::Application* application = application_.load(std::memory_order_acquire);
  // Before `attach` the error is the same as for a refused post.
  if (application == nullptr || !application->post(std::move(task))) return fail("shell_loop_ended");
  return {};
}

void ShellApplicationControl::request_exit(std::int32_t code) {
  if (shell::Application* application = application_.load(std::memory_order_acquire)) application->exit(code);
}

}  // namespace vornai_vizez_desktop::host
