/*
 * Turns the end of the local core into an orderly end of the program, or into nothing if that end
 * was expected. The watcher loop and other callers meet in report_startup_failure, where the
 * shared stopping flag decides who carries out the shutdown.
 */
#include "sidecar/local_core/local_core_supervision.hpp"

#include <string>

#include "platform/diagnostics.hpp"
#include "sidecar/local_core/sidecar_state.hpp"

namespace vornai_vizez_desktop::sidecar {

void report_startup_failure(shell::Application& app, StartupFailure failure) {
  platform::write_standard_error("vornai_startup_failure=" + std::string(startup_failure_name(failure)) + "\n");
  auto& state = app.states().state<SidecarState>();
  bool expected = false;
  // The exchange lets one caller through: of two threads failing together, both print their line,
  // but just the one that turns the flag from false to true stops the core and asks for the exit.
  if (!state.stopping().compare_exchange_strong(expected, true)) return;
  state.stop();
  app.exit(1);
}

void watch_local_core_events(shell::Application& app, std::shared_ptr<platform::ChildEventChannel> events) {
  auto& state = app.states().state<SidecarState>();
  while (auto event = events->receive()) {
    using Kind = platform::ChildEvent::Kind;
    if (event->kind == Kind::stdout_line || event->kind == Kind::stderr_line) continue;
    bool stopping = state.stopping();
    if (event->kind == Kind::error) {
      state.take_child();
      if (!stopping) report_startup_failure(app, StartupFailure::SidecarUnavailable);
      return;
    }
    // Terminated. A core killed by its job ends by a signal and has no exit code: that is never "0 with a child".
    std::optional<bool> others_remain;
    if (!stopping) {
      auto active = state.job_has_active_processes();
      if (active) others_remain = *active;
    }
    state.take_child();
    // A failed job query counts as no process left, so the end is reported.
    bool handed_over = event->exit_code == 0 && others_remain.value_or(false);
    if (!stopping && !handed_over) report_startup_failure(app, StartupFailure::SidecarUnavailable);
    return;
  }
}

void stop_local_core(shell::Application& app) { app.states().state<SidecarState>().stop(); }

}  // namespace vornai_vizez_desktop::sidecar
