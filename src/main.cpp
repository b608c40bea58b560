/*
 * Starts one executable in one of two roles: the meeting worker or the desktop application. Both
 * share the process setup and the system clock.
 */
#include <string>
#include <vector>

#include "host/startup.hpp"
#include "local_meeting_bot_automation/worker/worker_mode.hpp"
#include "platform/clock.hpp"
#include "platform/process_setup.hpp"
#include "shell/gtk/gtk_toolkit.hpp"

int main(int argc, char** argv) {
  namespace app = vornai_vizez_desktop;
  app::platform::prepare_process();
  const std::vector<std::string> arguments(argv, argv + argc);
  auto& clock = app::platform::system_clock();
  // Decided before the toolkit is requested, so a worker run never reaches the desktop startup.
  if (app::local_meeting_bot_automation::is_meeting_automation_worker_invocation(arguments)) {
    return app::local_meeting_bot_automation::run_meeting_automation_worker(clock);
  }
  return app::host::run_application(arguments, clock, app::shell::gtk_desktop_toolkit());
}
