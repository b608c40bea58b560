#include "host/startup.hpp"

#include <exception>
#include <memory>
#include <optional>

#include "host/live_panel_layout_save.hpp"
#include "host/live_panel_state.hpp"
#include "host/navigation_guard.hpp"
#include "host/run_events.hpp"
#include "host/shell_panel_application.hpp"
#include "platform/fatal.hpp"
#include "platform/thread.hpp"
#include "shell/gtk_application.hpp"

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
  return {};
}

int run_application(std::span<const std::string> arguments) {
  // The single-instance guard comes first, once it exists.

  shell::Builder builder;
  builder.arguments.assign(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
  builder.navigation_guards.push_back(allow_navigation);

  // The nine state objects are registered here, in their order, as their subsystems arrive: SidecarState,
  // ApplicationCloseState, StorageRootState, LivePanelState, LocalMeetingBotSessionManager, MeetingBotHandoff,
  // LocalMeetingBotLedgerState, LocalMeetingBotAutomationState, SingleInstanceState.
  // Fourth: LivePanelState.
  builder.states->manage(std::make_shared<LivePanelState>());

  builder.setup = setup_application;

  context::AppContext app_context = create_context_on_own_thread();

  auto application = shell::build_gtk_application(std::move(builder), std::move(app_context));
  if (!application) {
    platform::fatal_error("failed to build VornAI Daruv desktop application: " + application.error().code);
  }

  RunEventContext run_context;
  run_context.panels = std::make_shared<ShellPanelApplication>(**application);
  return (*application)->run([&run_context](shell::Application& app, shell::RunEvent& event) {
    handle_run_event(app, event, run_context);
  });
}

}  // namespace vornai_vizez_desktop::host
