#pragma once

#include <string>
#include <utility>

namespace vornai_vizez_desktop::shell {

class Application;

enum class WindowEventKind { CloseRequested, Moved, Resized, Focused, Unfocused, ScaleFactorChanged, Destroyed };

enum class RunEventKind {
  Ready,          // the configured windows exist and setup has run
  ExitRequested,  // an exit with `exit_code` is on its way; the loop ends after the handler returns
  Exit,           // the loop has ended; nothing more is delivered
  WindowEvent,
};

struct RunEvent {
  RunEventKind kind = RunEventKind::Ready;
  int exit_code = 0;             // ExitRequested and Exit
  std::string window_label;      // WindowEvent
  WindowEventKind window_event = WindowEventKind::CloseRequested;

  static RunEvent exit_requested(int code) { return RunEvent{RunEventKind::ExitRequested, code, {}, {}, false}; }
  static RunEvent exit(int code) { return RunEvent{RunEventKind::Exit, code, {}, {}, false}; }
  static RunEvent window(std::string label, WindowEventKind kind) {
    return RunEvent{RunEventKind::WindowEvent, 0, std::move(label), kind, false};
  }

  // Only a close request can be held back; the window then stays open.
  void prevent_close() { close_prevented = true; }
  bool close_prevented = false;
};

}  // namespace vornai_vizez_desktop::shell
