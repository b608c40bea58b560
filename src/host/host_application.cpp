/*
 * Ties the application's handle to the registered states, and takes the host's threads and tray
 * down again after the loop.
 */
#include "host/host_application.hpp"

#include "sidecar/local_core/sidecar_state.hpp"

namespace vornai_vizez_desktop::host {

// `toolkit_` is declared before `launcher_`, so it copies the parameter before the move empties
// it; swapping the members would break that.
HostApplication::HostApplication(shell::StateRegistry& states, platform::Clock& clock, shell::DesktopToolkit toolkit)
    : states_(states), clock_(clock), toolkit_(toolkit), launcher_(std::move(toolkit)), late_restore_(clock) {}

void HostApplication::attach(shell::Application& application) {
  handle_.emplace(ApplicationHandle{application, states_.state<ApplicationCloseState>(),
                                    states_.state<sidecar::SidecarState>(), late_restore_});
}

bool HostApplication::finish_run() {
  const bool tasks_ended = runtime_.shutdown(clock_, kExitTaskWaitLimit);
  // A timer still asleep would otherwise wake into a shell that is being destroyed.
  late_restore_.stop();
  states_.state<ApplicationCloseState>().timers().stop();
  tray_.reset();
  return tasks_ended;
}

}  // namespace vornai_vizez_desktop::host
