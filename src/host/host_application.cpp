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
    : toolkit_(toolkit),
      launcher_(std::move(toolkit)),
      late_restore_(clock),
      handle_(make_handle(states, control_, late_restore_)) {}

void HostApplication::stop() {
  if (std::exchange(stopped_, true)) return;
  // A timer still asleep would otherwise wake into a shell that is being destroyed.
  late_restore_.stop();
  handle_.close.timers().stop();
  tray_.reset();
}

}  // namespace vornai_vizez_desktop::host
