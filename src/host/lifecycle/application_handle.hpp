#pragma once

#include "shell/application.hpp"

namespace vornai_vizez_desktop::sidecar {
class SidecarState;
}

namespace vornai_vizez_desktop::host {

class ApplicationCloseState;
class LateMainWindowRestore;

// "The application" as the close, restore and tray logic are given it: the shell and the state they share. The
// host owns the one instance; every copy is references to it. Each referenced object outlives every thread that
// the logic starts (their owners join those threads).
struct ApplicationHandle {
  shell::Application& shell;
  ApplicationCloseState& close;
  // Holds the main-window restore gate and the stopping flag, set before an intended exit so that the local core's
  // end is not reported as a failure.
  sidecar::SidecarState& sidecar;
  LateMainWindowRestore& late_restore;
};

}  // namespace vornai_vizez_desktop::host
