#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "host/lifecycle/application_handle.hpp"
#include "platform/clock.hpp"
#include "platform/error.hpp"
#include "platform/timer_threads.hpp"
#include "shell/application.hpp"
#include "sidecar/local_core/main_window_restore_gate.hpp"

namespace vornai_vizez_desktop::host {

// The gate is the local core's state, which opens it; the host asks it before every restore.
using sidecar::MainWindowRestoreGate;
using sidecar::RestoreSource;

// The late attempts after a restore (75 ms, then 200 ms later), which catch a window manager that finishes mapping
// or moving the window after the first attempt. One process-wide instance: at most one such thread at a time.
class LateMainWindowRestore {
 public:
  static constexpr platform::Clock::Duration kFirstPause = std::chrono::milliseconds(75);
  static constexpr platform::Clock::Duration kSecondPause = std::chrono::milliseconds(200);

  explicit LateMainWindowRestore(platform::Clock& clock) : timers_(clock) {}

  // Starts the late attempts on `window` unless they already run (those then serve this restore too).
  void spawn(shell::Application& application, shell::Window window);
  bool running() const { return running_.load(std::memory_order_acquire); }
  // Ends the late attempts and joins their thread (at shutdown).
  void stop() { timers_.stop(); }

 private:
  std::atomic<bool> running_{false};
  platform::TimerThreads timers_;
};

// Restores "main" now, or remembers the restore while the gate is closed. Fails with `restore_main_window`'s error.
Result<void> request_main_window_restore(const ApplicationHandle& app, RestoreSource source);

// Shows, unminimizes, keeps on its monitor and focuses "main" (stopping at the first failing step), then starts the
// late attempts. Fails with "window_not_found" when there is no "main".
Result<void> restore_main_window(const ApplicationHandle& app);

// The readiness step's opening of the gate, right after it has shown "main": a restore pending until now runs once.
void open_main_window_restore_gate(const ApplicationHandle& app);

// The four restore steps on one window, stopping at the first failure.
Result<void> attempt_main_window_restore(shell::Application& application, shell::Window& window);

// Moves the window back into its monitor's work area (the current monitor, else the primary one, else no move).
Result<void> keep_window_on_monitor(shell::Application& application, shell::Window& window);

// Where the window's outer position must go so that a window of `window`'s outer position and inner size lies in
// `area` as far as it fits: the left or top edge for a window larger than the area. None when it may stay where it
// is, or when the area is empty (no range to clamp into).
std::optional<shell::Rect> position_on_work_area(const shell::Rect& area, const shell::Rect& window);

}  // namespace vornai_vizez_desktop::host
