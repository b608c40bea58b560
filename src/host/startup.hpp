#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "context/app_context.hpp"
#include "platform/error.hpp"
#include "shell/application.hpp"

namespace vornai_vizez_desktop::host {

inline constexpr std::size_t kContextThreadStackSize = 8'388'608;

// The desktop host's whole life: builds the shell, has the application context made on its own thread, runs the
// event loop. `arguments` is the whole command line, program path first. The result is the process's exit code.
int run_application(std::span<const std::string> arguments);

// `run_application` with `setup` in place of `setup_application`: the same states, page policy, channel and routes,
// for checks that serve the windows' pages themselves instead of starting the local core.
int run_desktop(std::span<const std::string> arguments, shell::SetupHook setup);

// The body of the context creation thread.
context::AppContext run_context_creation(context::EmbeddedAssets embedded);

// The shell's setup hook: the setup steps in their order; an error is fatal.
Result<void> setup_application(shell::Application& application);

// Setup step: the saved panel layout, or the default one, into `LivePanelState`.
void load_saved_panel_layout(shell::Application& application);

}  // namespace vornai_vizez_desktop::host
