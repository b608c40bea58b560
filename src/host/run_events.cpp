#include "host/run_events.hpp"

#include "host/single_instance_state.hpp"

namespace vornai_vizez_desktop::host {

std::vector<ShutdownStep> shutdown_steps() {
  // In order: meeting automation stopped (at most 2 s), the layout of each open panel window saved, the local core
  // marked stopping and stopped, the handoff endpoint stopped; these arrive with their subsystems, before the
  // last step.
  return {
      {"single instance",
       [](shell::Application& application) { application.states().state<SingleInstanceState>().shutdown(); }},
  };
}

void handle_run_event(shell::Application& application, shell::RunEvent& event, RunEventContext& context) {
  using shell::RunEventKind;
  switch (event.kind) {
    case RunEventKind::WindowEvent:
      if (event.window_event == shell::WindowEventKind::CloseRequested &&
          event.window_label == context.main_window_label) {
        // The web UI decides about the close of "main" (it may defer it while a recording runs), so the window
        // system never closes it directly.
        event.prevent_close();
        if (context.application) {
          begin_application_close(*context.application);
          (void)application.emit_to(context.main_window_label, kCloseRequestedEvent, "null");
        }
      }
      return;
    case RunEventKind::ExitRequested:
    case RunEventKind::Exit:
      if (context.shutdown_started) return;
      context.shutdown_started = true;
      for (const auto& step : context.shutdown) step.run(application);
      return;
    case RunEventKind::Ready:
      return;
  }
}

}  // namespace vornai_vizez_desktop::host
