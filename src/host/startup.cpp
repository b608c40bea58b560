#include "host/startup.hpp"

#include <exception>
#include <memory>
#include <optional>

#include "host/command_channel.hpp"
#include "host/command_table.hpp"
#include "host/live_panel_layout_save.hpp"
#include "host/live_panel_state.hpp"
#include "host/navigation_guard.hpp"
#include "host/run_events.hpp"
#include "host/shell_panel_application.hpp"
#include "platform/clock.hpp"
#include "platform/fatal.hpp"
#include "platform/thread.hpp"
#include "shell/gtk_application.hpp"
#include "sidecar/local_core_launch.hpp"
#include "sidecar/local_core_supervision.hpp"
#include "sidecar/sidecar_state.hpp"
#include "sidecar/storage_root_state.hpp"

namespace vornai_vizez_desktop::host {

namespace {

// A context that cannot be made leaves nothing to run: no window may exist without its policy and grants.
context::AppContext create_context_on_own_thread() {
  std::optional<context::AppContext> made;
  auto thread = platform::NamedThread::start(
      "vornai-context",
      [&made] {
        try {
          made = run_context_creation(context::embedded_assets());
        } catch (...) {
          made.reset();
        }
      },
      kContextThreadStackSize);
  if (!thread) platform::fatal_error("unable to create thread with 8MiB stack");
  thread->join();
  if (!made) platform::fatal_error("the generated application context failed during its creation");
  return std::move(*made);
}

}  // namespace

context::AppContext run_context_creation(context::EmbeddedAssets embedded) {
  return context::build_app_context(embedded);
}

void load_saved_panel_layout(shell::Application& application) {
  auto& state = application.states().state<LivePanelState>();
  state.replace_layout(load_live_panel_layout(ShellPanelApplication(application)));
}

Result<void> setup_application(shell::Application& application) {
  // In order: start the single-instance restore waiter (its failure is "single instance waiter unavailable" and
  // ends setup), load the saved panel layout, recover a meeting bot session left over, build the tray, start the
  // local core. Each subsystem adds its step here as it arrives.
  load_saved_panel_layout(application);

  // A failure of the local core's start ends the program through its report; the setup itself still succeeds.
  auto& sidecar = application.states().state<sidecar::SidecarState>();
  auto open_restore_gate = [&sidecar] { (void)sidecar.restore_gate().open(); };
  if (auto failure = sidecar::start_local_core(application, platform::system_clock(), open_restore_gate)) {
    sidecar::report_startup_failure(application, *failure);
  }
  return {};
}

int run_application(std::span<const std::string> arguments) { return run_desktop(arguments, setup_application); }

int run_desktop(std::span<const std::string> arguments, shell::SetupHook setup) {
  // The single-instance guard comes first, once it exists.

  shell::Builder builder;
  builder.arguments.assign(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
  builder.navigation_guards.push_back(allow_navigation);

  // The nine state objects, in their order, as their subsystems arrive: SidecarState, ApplicationCloseState,
  // StorageRootState, LivePanelState, LocalMeetingBotSessionManager, MeetingBotHandoff, LocalMeetingBotLedgerState,
  // LocalMeetingBotAutomationState, SingleInstanceState.
  builder.states->manage(std::make_shared<sidecar::SidecarState>());
  builder.states->manage(std::make_shared<sidecar::StorageRootState>());
  builder.states->manage(std::make_shared<LivePanelState>());

  builder.setup = std::move(setup);

  context::AppContext app_context = create_context_on_own_thread();
  RunEventContext run_context;
  builder.command_handler = command_channel_handler(app_context, [&run_context](shell::Application& app) {
    return command_routes(app, *run_context.panels);
  });

  auto application = shell::build_gtk_application(std::move(builder), std::move(app_context));
  if (!application) {
    platform::fatal_error("failed to build VornAI Daruv desktop application: " + application.error().code);
  }

  run_context.panels = std::make_shared<ShellPanelApplication>(**application);
  return (*application)->run([&run_context](shell::Application& app, shell::RunEvent& event) {
    handle_run_event(app, event, run_context);
  });
}

}  // namespace vornai_vizez_desktop::host
