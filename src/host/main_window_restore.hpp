#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "host/application_control.hpp"
#include "host/timer_threads.hpp"
#include "platform/clock.hpp"
#include "platform/error.hpp"

namespace vornai_vizez_desktop::host {

// Who asked for a restore. The value only tells whether one is pending: every source restores alike.
enum class RestoreSource : std::uint8_t { Command = 0, SecondLaunch = 1, Tray = 2 };

// "main" stays hidden until the local core is ready; restores asked for before then are remembered here (the
// latest wins) and carried out once when the readiness step opens the gate. Kept with the local core's state.
class MainWindowRestoreGate {
 public:
  static constexpr std::uint8_t kNoPendingRestore = 0xFF;

  // True when the restore is to run now; otherwise it has been remembered.
  bool admit(RestoreSource source);
  // Opens the gate for the rest of the run and gives the restore that was pending.
  std::optional<RestoreSource> open();

 private:
  std::mutex mutex_;
  bool ready_ = false;
  std::uint8_t pending_source_ = kNoPendingRestore;
};

// The late attempts after a restore (75 ms, then 200 ms later), which catch a window manager that finishes mapping
// or moving the window after the first attempt. One process-wide instance: at most one such thread at a time.
class LateMainWindowRestore {
 public:
  static constexpr platform::Clock::Duration kFirstPause = std::chrono::milliseconds(75);
  static constexpr platform::Clock::Duration kSecondPause = std::chrono::milliseconds(200);

  explicit LateMainWindowRestore(platform::Clock& clock) : timers_(clock) {}

  // Starts the late attempts on `window` unless they already run (those then serve this restore too).
  void spawn(std::shared_ptr<WindowControl> window);
  bool running() const { return running_.load(std::memory_order_acquire); }
  // Ends the late attempts and joins their thread (at shutdown).
  void stop() { timers_.stop(); }

 private:
  std::atomic<bool> running_{false};
  TimerThreads timers_;
};

// Restores "main" now, or remembers the restore while the gate is closed. Fails with `restore_main_window`'s error.
Result<void> request_main_window_restore(const ApplicationHandle& app, RestoreSource source);

// Shows, unminimizes, keeps on its monitor and focuses "main" (stopping at the first failing step), then starts the
// late attempts. Fails with "window_not_found" when there is no "main".
Result<void> restore_main_window(const ApplicationHandle& app);

// The readiness step's opening of the gate, right after it has shown "main": a restore pending until now runs once.
void open_main_window_restore_gate(const ApplicationHandle& app);

// The four restore steps on one window, stopping at the first failure.
Result<void> attempt_main_window_restore(WindowControl& window);

// Moves the window back into its monitor's work area (the current monitor, else the primary one, else no move).
Result<void> keep_window_on_monitor(WindowControl& window);

// Where the window's outer position must go so that its inner size lies in `area` as far as it fits: the left or
// top edge for a window larger than the area. None when it may stay where it is.
std::optional<WindowPosition> position_on_work_area(const WorkArea& area, WindowPosition position, WindowSize size);

}  // namespace vornai_vizez_desktop::host
