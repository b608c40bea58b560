#pragma once

#include <functional>

#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "context/app_context.hpp"
#include "host/host_application.hpp"
#include "host/lifecycle/single_instance_state.hpp"
#include "platform/error.hpp"
#include "shell/application.hpp"
#include "shell/toolkit.hpp"

namespace vornai_vizez_desktop::host {

inline constexpr std::size_t kContextThreadStackSize = 8'388'608;

// The desktop host's whole life: the single-instance guard, the shell with its state objects, the application
// context made on its own thread, the event loop. `arguments` is the whole command line, program path first;
// `toolkit` builds the shell and reaches the desktop; `clock` is the one every deadline, timer and sleep of the
// program runs on. The result is the process's exit code.
int run_application(std::span<const std::string> arguments, platform::Clock& clock,
                    const shell::DesktopToolkit& toolkit);

// `run_application` with `setup` in place of `setup_application`: the same guard, states, page policy, channel and
// routes, for checks that serve the windows' pages themselves instead of starting the local core.
using DesktopSetup = std::function<Result<void>(shell::Application&, HostApplication&)>;
int run_desktop(std::span<const std::string> arguments, platform::Clock& clock, DesktopSetup setup,
                const shell::DesktopToolkit& toolkit);

// The shell's description of the main window, from the context's record of it; the secondary windows' come from
// `secondary_window_spec`.
shell::WindowSpec main_window_spec(const context::WindowConfig& config);

// The body of the context creation thread.
context::AppContext run_context_creation(context::EmbeddedAssets embedded);

// The shell builder of the first instance: its navigation guard, then the application-wide state objects in
// their order, `single_instance` last; their timers run on `clock`. The command handler and the setup hook are
// installed afterwards.
shell::Builder make_application_builder(std::span<const std::string> arguments,
                                        std::shared_ptr<SingleInstanceState> single_instance,
                                        platform::Clock& clock);

// The saved panel layout into LivePanelState, the second thing the setup does.
void load_saved_panel_layout(shell::Application& application);

// Everything the setup does before the local core's start, in order: the restore waiter (its failure is fatal),
// the panel layout, the meeting bot recovery, the tray.
Result<void> run_setup_steps_before_local_core(shell::Application& application, HostApplication& host);

// The shell's setup hook: the setup steps in their order, the local core's start last; an error is fatal.
Result<void> setup_application(shell::Application& application, HostApplication& host);

// Runs the built application's event loop with the run-event handler until its exit, then finishes the host's
// run; gives the exit code. When a task still runs after that, the process ends at once with the code instead, so
// that no object the task uses is destroyed under it.
int run_built_application(shell::Application& application, HostApplication& host);

}  // namespace vornai_vizez_desktop::host
