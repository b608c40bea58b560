#include "host/host_application.hpp"

#include "sidecar/local_core/sidecar_state.hpp"

namespace vornai_vizez_desktop::host {

namespace {

ApplicationHandle make_handle(shell::StateRegistry& states, ApplicationControl& control,
                              LateMainWindowRestore& late_restore) {
  auto& sidecar = states.state<sidecar::SidecarState>();
  return ApplicationHandle{control, states.state<ApplicationCloseState>(), sidecar.restore_gate(), sidecar.stopping(),
                           late_restore};
}

}  // namespace

HostApplication::HostApplication(shell::StateRegistry& states, platform::Clock& clock, shell::DesktopToolkit toolkit)
    : clock_(clock),
      toolkit_(toolkit),
      launcher_(std::move(toolkit)),
      late_restore_(clock),
      handle_(make_handle(states, control_, late_restore_)) {}

bool HostApplication::finish_run() {
  const bool tasks_ended = runtime_.shutdown(clock_, kExitTaskWaitLimit);
  // A timer still asleep would otherwise wake into a shell that is being destroyed.
  late_restore_.stop();
  handle_.close.timers().stop();
  tray_.reset();
  return tasks_ended;
}

}  // namespace vornai_vizez_desktop::host
