#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "host/lifecycle/application_control.hpp"
#include "shell/application.hpp"

namespace vornai_vizez_desktop::host {

// One window of the shell as the restore and close logic drive it.
class ShellWindowControl final : public WindowControl {
 public:
  ShellWindowControl(shell::Application& application, shell::Window window)
      : application_(application), window_(std::move(window)) {}

  Result<void> show() override { return window_.show(); }
  Result<void> unminimize() override { return window_.unminimize(); }
  Result<void> focus() override { return window_.set_focus(); }
  Result<void> hide() override { return window_.hide(); }
  Result<void> close() override { return window_.close(); }
  std::optional<WorkArea> current_monitor_work_area() override;
  std::optional<WorkArea> primary_monitor_work_area() override;
  Result<WindowPosition> outer_position() override;
  Result<WindowSize> inner_size() override;
  Result<void> set_outer_position(WindowPosition position) override;

 private:
  shell::Application& application_;
  shell::Window window_;
};

// The shell's application behind `ApplicationControl`. It exists before the application is built, because the
// routes and the setup hook are bound to it then, and is attached once the application exists: until then there
// is no window, nothing can be posted and an exit request is dropped (no thread that could ask runs yet).
class ShellApplicationControl final : public ApplicationControl {
 public:
  void attach(shell::Application& application) { application_.store(&application, std::memory_order_release); }

  std::shared_ptr<WindowControl> main_window() override;
  Result<void> post_to_main_thread(std::function<void()> task) override;
  void request_exit(std::int32_t code) override;

 private:
  std::atomic<shell::Application*> application_{nullptr};
};

// A monitor's work area as the restore logic takes it; a negative extent counts as empty.
WorkArea work_area_of(const shell::Monitor& monitor);

}  // namespace vornai_vizez_desktop::host
