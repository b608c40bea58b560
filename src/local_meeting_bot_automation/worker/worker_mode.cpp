#include "local_meeting_bot_automation/worker/worker_mode.hpp"

#include <cstdio>

namespace vornai_vizez_desktop::local_meeting_bot_automation {

bool is_meeting_automation_worker_invocation(std::span<const std::string> arguments) {
  return arguments.size() == 2 && arguments[1] == kWorkerArgument;
}

int run_meeting_automation_worker() {
  // This build carries no browser automation, so a worker start is refused before anything is touched.
  std::fputs("vornai_meeting_automation_worker=unavailable\n", stderr);
  return kWorkerRefusedExitCode;
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
