#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/live_panels/panel_window.hpp"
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
  // The panel windows as the layout saver sees them; it outlives every saver, which the shutdown joins. Without
  // it the secondary windows' events are not handled.
  std::shared_ptr<const PanelApplication> panels;
  // What a close request of "main" acts on (the host's handle, which outlives the loop); without it the close is
  // only held back.
  const ApplicationHandle* application = nullptr;
};

// The run-event callback: turns the close of "main" into the page's close request and runs the shutdown once, on
// the first exit notification. It never prevents the exit itself.
void handle_run_event(shell::Application& application, shell::RunEvent& event, RunEventContext& context);

}  // namespace vornai_vizez_desktop::host
