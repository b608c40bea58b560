#include "host/startup.hpp"

#include <exception>
#include <iostream>
#include <optional>

#include "host/application_close.hpp"
#include "host/navigation_guard.hpp"
#include "host/run_events.hpp"
#include "host/tray_build.hpp"
#include "platform/fatal.hpp"
#include "platform/thread.hpp"
#include "shell/gtk_application.hpp"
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

constexpr int kDefaultIconSize = 16;

}  // namespace

context::AppContext run_context_creation(context::EmbeddedAssets embedded) {
  return context::build_app_context(embedded);
}

shell::Builder make_application_builder(std::span<const std::string> arguments,
                                        std::shared_ptr<SingleInstanceState> single_instance,
                                        platform::Clock& clock) {
  shell::Builder builder;
  builder.arguments.assign(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end());
  builder.navigation_guards.push_back(allow_navigation);

  shell::StateRegistry& states = *builder.states;
  states.manage(std::make_shared<sidecar::SidecarState>());
  states.manage(std::make_shared<ApplicationCloseState>(clock));
  states.manage(std::make_shared<sidecar::StorageRootState>());
  // LivePanelState is registered here, fourth.
  // The meeting bot states follow, fifth to eighth: LocalMeetingBotSessionManager, MeetingBotHandoff,
  // LocalMeetingBotLedgerState, LocalMeetingBotAutomationState.
  states.manage(std::move(single_instance));
  return builder;
}

Result<void> setup_application(shell::Application& application, HostApplication& host) {
  if (!application.states().state<SingleInstanceState>().start_restore_waiter(host.handle())) {
    return fail("single instance waiter unavailable");
  }
  // The saved panel layout is loaded into LivePanelState here, then a meeting bot session left over from a
  // previous run is recovered (its error dropped).
  // Without a tray host on the session bus the program runs on without a tray.
  if (auto tray = build_tray(host.handle(), host.tray_icon())) host.keep_tray(std::move(*tray));
  // The local core is started here, last.
  return {};
}

int run_built_application(shell::Application& application, HostApplication& host) {
  host.attach(application);
  RunEventContext run_context;
  run_context.application.emplace(host.handle());
  const int code = application.run([&run_context](shell::Application& app, shell::RunEvent& event) {
    handle_run_event(app, event, run_context);
  });
  host.stop();
  return code;
}

int run_application(std::span<const std::string> arguments) {
  // A second launch has handed its restore to the first instance (or given up) and ends here with 0, as does a
  // guard that could not make its objects, after its line.
  auto single_instance = run_single_instance_guard(platform::system_clock(), std::cerr);
  if (!single_instance) return 0;

  shell::Builder builder = make_application_builder(arguments, std::move(single_instance));
  HostApplication host(*builder.states);
  // The command handler is installed here; its route table takes `application_window_routes(host.handle())`.
  builder.setup = [&host](shell::Application& application) { return setup_application(application, host); };

  context::AppContext app_context = create_context_on_own_thread();
  host.set_tray_icon(tray_icon_pixmap(app_context.default_icon_rgba, kDefaultIconSize, kDefaultIconSize));

  auto application = shell::build_gtk_application(std::move(builder), std::move(app_context));
  if (!application) {
    platform::fatal_error("failed to build VornAI Daruv desktop application: " + application.error().code);
  }
  return run_built_application(**application, host);
}

}  // namespace vornai_vizez_desktop::host
