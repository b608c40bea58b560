#pragma once

#include <memory>

#include "platform/child_events.hpp"
#include "shell/application.hpp"
#include "sidecar/local_core/startup_failure.hpp"

namespace vornai_vizez_desktop::sidecar {

// Prints "vornai_startup_failure=<name>", then, unless the program is already stopping, stops the local core
// and asks for the exit with code 1. Any thread.
void report_startup_failure(shell::Application& app, StartupFailure failure);

// Reads the local core's events until its end: an end or a watch error the program did not ask for is
// "SidecarUnavailable", except an exit with code 0 while another process of it stays in the job.
void watch_local_core_events(shell::Application& app, std::shared_ptr<platform::ChildEventChannel> events);

// Ends the local core and everything it started; the token file goes too. Never fails.
void stop_local_core(shell::Application& app);

}  // namespace vornai_vizez_desktop::sidecar
