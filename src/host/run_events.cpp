#include "host/run_events.hpp"

#include "host/live_panels/live_panel_layout_save.hpp"
#include "host/live_panels/live_panel_state.hpp"
#include "host/live_panels/panel_size_limits.hpp"
#include "host/live_panels/secondary_windows.hpp"
#include "host/lifecycle/single_instance_state.hpp"
#include "local_meeting_bot_automation/client/automation_state.hpp"
#include "meeting_bot/meeting_bot_handoff/meeting_bot_handoff.hpp"
#include "sidecar/local_core/sidecar_state.hpp"

namespace vornai_vizez_desktop::host {

namespace {

// How long the exit lets a running meeting bot session wind down before the rest of the exit goes on.
constexpr std::chrono::seconds kAutomationExitLimit{2};

// Runs on the loop thread, so the saves query the windows directly. The savers are joined afterwards: their own
// window queries fail at once now that the exit has begun.
void save_panel_layouts(shell::Application& application) {
  auto& state = application.states().state<LivePanelState>();
  save_open_live_panel_layouts(application, state);
  state.join_saver_threads();
}

}  // namespace

std::vector<ShutdownStep> shutdown_steps() {
  // In order: meeting automation stopped (at most 2 s), the layout of each open panel window saved, the local core
  // marked stopping and stopped, the handoff endpoint stopped, the single-instance waiter stopped and its handles
  // closed. Each subsystem adds its step at its place as it arrives; the single instance stays last.
  std::vector<ShutdownStep> steps;
  steps.push_back({"meeting automation stopped", [](shell::Application& application) {
                     using local_meeting_bot_automation::LocalMeetingBotAutomationState;
                     // A session still running past the limit is left to the job keepers, which end its worker
                     // and browser when the program ends.
                     (void)application.states().state<LocalMeetingBotAutomationState>().shutdown(kAutomationExitLimit);
                   }});
  steps.push_back({"panel layouts", save_panel_layouts});
  steps.push_back({"local core stopped", [](shell::Application& application) {
                     auto& state = application.states().state<sidecar::SidecarState>();
                     state.stopping() = true;
                     state.stop();
                     // The stop ended the process and so the watcher; the readiness thread ends at its next pass.
                     state.join_threads();
                   }});
  steps.push_back({"handoff stopped", [](shell::Application& application) {
                     application.states().state<meeting_bot::MeetingBotHandoff>().stop();
                   }});
  steps.push_back({"single instance", [](shell::Application& application) {
                     application.states().state<SingleInstanceState>().shutdown();
                   }});
  return steps;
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
        return;
      }
      // Once the shutdown has saved the layouts and joined the savers, no new saver may start.
      if (is_secondary_window_label(event.window_label) && context.secondary_windows && !context.shutdown_started) {
        handle_secondary_window_event(application, application.states().state<LivePanelState>(), event.window_label,
                                      event.window_event);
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
