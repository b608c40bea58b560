#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "platform/clock.hpp"
#include "shell/application.hpp"
#include "sidecar/local_core/startup_failure.hpp"

namespace vornai_vizez_desktop::sidecar {

// The local core's executable beside the program; a program in a last folder named "deps" finds it one folder up.
std::filesystem::path local_core_program(const std::filesystem::path& executable_folder);

// Prepares the data root and starts the local core in its job, without waiting for it: the readiness thread
// shows the web UI once the core is proven, and then calls `open_restore_gate`. Run once, on the main thread, by
// the setup. A failure is for the caller to pass to report_startup_failure.
std::optional<StartupFailure> start_local_core(shell::Application& app, platform::Clock& clock,
                                               std::function<void()> open_restore_gate);

}  // namespace vornai_vizez_desktop::sidecar
