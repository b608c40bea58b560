#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/error.hpp"
#include "sidecar/local_core/main_window_restore_gate.hpp"

namespace vornai_vizez_desktop::host {

// Geometry of a window in physical pixels.
struct WindowPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const WindowPosition&, const WindowPosition&) = default;
};

struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A monitor's rectangle less its panels; the whole rectangle when the system gives no work area.
struct WorkArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// One window of the shell, as the restore and exit logic drive it. Every method may be called from any thread:
// operations are carried out by the event loop (run directly when called on its thread), and queries wait for its
// answer. Errors are the shell's own texts; once the window is gone each method fails.
class WindowControl {
 public:
  virtual ~WindowControl() = default;

  virtual Result<void> show() = 0;
  virtual Result<void> unminimize() = 0;
  // Raises the window and gives it the input focus, presented with a current server timestamp so that the window
  // manager's focus-stealing prevention does not refuse it.
  virtual Result<void> focus() = 0;
  virtual Result<void> hide() = 0;
  // Asks the window to close exactly as its close button does: the page hears its close-requested event and the
  // host's close handling runs (for "main": `begin_application_close`, the window stays open).
  virtual Result<void> close() = 0;

  // The work area of the monitor the window is on; none when the query fails or the window is on no monitor.
  virtual std::optional<WorkArea> current_monitor_work_area() = 0;
  // The work area of the primary monitor; none when the query fails or there is none.
  virtual std::optional<WorkArea> primary_monitor_work_area() = 0;
  // Outer (frame) position and inner (content) size.
  virtual Result<WindowPosition> outer_position() = 0;
  virtual Result<WindowSize> inner_size() = 0;
  virtual Result<void> set_outer_position(WindowPosition position) = 0;
};

// The application as the host's logic needs it of the shell.
class ApplicationControl {
 public:
  virtual ~ApplicationControl() = default;

  // The window labelled "main", or null when it does not exist (not yet built, or already destroyed).
  virtual std::shared_ptr<WindowControl> main_window() = 0;
  // Queues `task` to run on the event loop's thread; fails once the loop has ended.
  virtual Result<void> post_to_main_thread(std::function<void()> task) = 0;
  // Asks the event loop to end the application with `code` (from any thread): the loop hands the exit request to
  // the run-event handler, whose shutdown runs once however often this is called.
  virtual void request_exit(std::int32_t code) = 0;
};

class ApplicationCloseState;
class LateMainWindowRestore;

// "The application" as the close, restore and tray logic are given it: the shell and the state they share. Each
// referenced object outlives every thread that the logic starts (their owners join those threads).
struct ApplicationHandle {
  ApplicationControl& shell;
  ApplicationCloseState& close;
  // The gate kept with the local core's state, and its stopping flag, set before an intended exit so that the
  // local core's end is not reported as a failure.
  sidecar::MainWindowRestoreGate& restore_gate;
  std::atomic<bool>& local_core_stopping;
  LateMainWindowRestore& late_restore;
};

}  // namespace vornai_vizez_desktop::host
