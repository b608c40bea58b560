#include "host/startup.hpp"

#include <exception>
#include <iostream>
#include <optional>

#include "host/lifecycle/application_close.hpp"
#include "host/channel/command_channel.hpp"
#include "host/command_table.hpp"
#include "host/live_panels/live_panel_layout_save.hpp"
#include "host/live_panels/live_panel_state.hpp"
#include "host/lifecycle/main_window_restore.hpp"
#include "host/channel/navigation_guard.hpp"
#include "host/run_events.hpp"
#include "host/service_settings_start.hpp"
#include "host/tray/tray_build.hpp"
#include "local_meeting_bot_automation/client/automation_state.hpp"
#include "meeting_bot/local_meeting_bot_session/session_ledger_file.hpp"
#include "meeting_bot/local_meeting_bot_session/session_manager.hpp"
#include "meeting_bot/local_meeting_bot_session/session_recovery.hpp"
#include "meeting_bot/meeting_bot_handoff/meeting_bot_handoff.hpp"
#include "platform/fatal.hpp"
#include "platform/process_setup.hpp"
#include "platform/thread.hpp"
#include "sidecar/local_core/local_core_launch.hpp"
#include "sidecar/local_core/local_core_supervision.hpp"
#include "sidecar/local_core/sidecar_state.hpp"
#include "sidecar/storage_location/storage_root_state.hpp"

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

shell::WindowSpec main_window_spec(const context::WindowConfig& config) {
  shell::WindowSpec spec;
  spec.label = config.label;
  spec.url = config.url;
  spec.title = config.title;
  spec.width = config.width;
  spec.height = config.height;
  spec.min_width = config.min_width;
  spec.min_height = config.min_height;
  spec.visible = config.visible;
  spec.resizable = config.resizable;
  spec.decorations = config.decorations;
  spec.transparent = config.transparent;
  spec.always_on_top = config.always_on_top;
  spec.skip_taskbar = config.skip_taskbar;
  return spec;
}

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
  states.manage(std::make_shared<LivePanelState>(clock));
  states.manage(std::make_shared<meeting_bot::LocalMeetingBotSessionManager>(clock));
  states.manage(std::make_shared<meeting_bot::MeetingBotHandoff>(clock));
  states.manage(std::make_shared<meeting_bot::LocalMeetingBotLedgerState>());
  states.manage(std::make_shared<local_meeting_bot_automation::LocalMeetingBotAutomationState>(clock));
  states.manage(std::move(single_instance));
  return builder;
}

void load_saved_panel_layout(shell::Application& application) {
  auto& state = application.states().state<LivePanelState>();
  state.replace_layout(load_live_panel_layout());
}

Result<void> run_setup_steps_before_local_core(shell::Application& application, HostApplication& host) {
  if (!application.states().state<SingleInstanceState>().start_restore_waiter(host.handle())) {
    return fail("single instance waiter unavailable");
  }
  load_saved_panel_layout(application);
  // A meeting bot session left over from a crashed run: restored, and wound down once nothing holds the bot's
  // profile. Whatever it answers, the program goes on; a start or a cancel tries again later.
  (void)meeting_bot::recover_meeting_bot_session(application);
  // Without a tray host on the session bus the program runs on without a tray.
  if (auto tray = build_tray(host.handle(), host.tray_icon(), host.toolkit())) host.keep_tray(std::move(*tray));
  return {};
}

Result<void> setup_application(shell::Application& application, HostApplication& host) {
  TRY(run_setup_steps_before_local_core(application, host));
  // Last, the local core. Its failure ends the program through its report; the setup itself still succeeds.
  const ApplicationHandle& handle = host.handle();
  auto open_restore_gate = [&handle] { open_main_window_restore_gate(handle); };
  if (auto failure = sidecar::start_local_core(application, host.clock(), open_restore_gate)) {
    sidecar::report_startup_failure(application, *failure);
  }
  return {};
}

int run_built_application(shell::Application& application, HostApplication& host) {
  host.attach(application);
  RunEventContext run_context;
  run_context.application = &host.handle();
  run_context.secondary_windows = true;
  const int code = application.run([&run_context](shell::Application& app, shell::RunEvent& event) {
    handle_run_event(app, event, run_context);
  });
  if (!host.finish_run()) platform::end_process_at_once(code);
  return code;
}

int run_application(std::span<const std::string> arguments, platform::Clock& clock,
                    const shell::DesktopToolkit& toolkit) {
  return run_desktop(arguments, clock, setup_application, toolkit);
}

int run_desktop(std::span<const std::string> arguments, platform::Clock& clock, DesktopSetup setup,
                const shell::DesktopToolkit& toolkit) {
  // A second launch has handed its restore to the first instance (or given up) and ends here with 0, as does a
  // guard that could not make its objects, after its line.
  auto single_instance = run_single_instance_guard(clock, std::cerr);
  if (!single_instance) return 0;

  shell::Builder builder = make_application_builder(arguments, std::move(single_instance), clock);
  // Read once, before the routes are built: the cloud pages and the meeting bot take their hosts from it.
  builder.states->manage(std::make_shared<context::ServiceSettings>(read_service_settings_at_start()));
  // The host ends its threads itself once the loop has ended (run_built_application), so it does not matter
  // that it goes after the application.
  HostApplication host(*builder.states, clock, toolkit);
  builder.setup = [&host, setup = std::move(setup)](shell::Application& application) { return setup(application, host); };

  context::AppContext app_context = create_context_on_own_thread();
  // The routes act on the built application; the channel makes them on its first call, after `attach`.
  builder.command_handler = command_channel_handler(
      app_context, host.runtime(), [&host](shell::Application& application) { return command_routes(application, host); });
  builder.startup_windows.push_back(main_window_spec(app_context.main_window));
  host.set_tray_icon(tray_icon_pixmap(app_context.default_icon_rgba, kDefaultIconSize, kDefaultIconSize));

  auto application = toolkit.build_application(std::move(builder), std::move(app_context));
  if (!application) {
    platform::fatal_error("failed to build VornAI Daruv desktop application: " + application.error().code);
  }
  return run_built_application(**application, host);
}

}  // namespace vornai_vizez_desktop::host
