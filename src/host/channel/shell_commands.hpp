#pragma once

#include "dispatch/command_dispatch.hpp"
#include "shell/application.hpp"

namespace vornai_vizez_desktop::host {

// The shell's own commands: "plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit",
// "plugin:dialog|message", "plugin:dialog|open", "plugin:window|start_dragging" and
// "plugin:window|start_resize_dragging". False when `call` names none of them; otherwise it is answered, at once
// or when its dialog is answered. Loop thread.
bool run_shell_command(shell::Application& application, const CommandCall& call);

}  // namespace vornai_vizez_desktop::host
