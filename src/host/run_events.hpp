#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/lifecycle/application_close.hpp"
#include "host/lifecycle/application_handle.hpp"
#include "shell/application.hpp"

namespace vornai_vizez_desktop::host {

using shell::kCloseRequestedEvent;

// One step of the ordered shutdown; a step's failure is its own business and never stops the next one.
struct ShutdownStep {
  std::string_view name;
  std::function<void(shell::Application&)> run;
};

// The shutdown of the running program, in its order. Each subsystem adds its step at its place here as it arrives.
std::vector<ShutdownStep> shutdown_steps();

// Captured once when the loop starts; owned by the run-event handler.
struct RunEventContext {
  std::string main_window_label{kMainWindowLabel};
  bool shutdown_started = false;
  std::vector<ShutdownStep> shutdown = shutdown_steps();
  // Whether the secondary windows' events are handled (their moves saved to the layout).
  bool secondary_windows = false;
  // What a close request of "main" acts on (the host's handle, which outlives the loop); without it the close is
  // only held back.
  const ApplicationHandle* application = nullptr;
};

// The run-event callback: turns the close of "main" into the page's close request and runs the shutdown once, on
// the first exit notification. It never prevents the exit itself.
void handle_run_event(shell::Application& application, shell::RunEvent& event, RunEventContext& context);

}  // namespace vornai_vizez_desktop::host
