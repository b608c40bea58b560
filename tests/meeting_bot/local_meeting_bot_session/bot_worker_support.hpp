#pragma once

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "local_meeting_bot_automation/client/meeting_automation_worker.hpp"
#include "support/build_paths.hpp"
#include "support/wait_until.hpp"

namespace vornai_vizez_desktop::meeting_bot::testing {

// The scripted worker the automation tests use, started as the program starts its worker; its script travels in
// the environment, which the worker inherits whole.
inline std::unique_ptr<local_meeting_bot_automation::MeetingAutomationWorker> spawn_scripted_worker(
    platform::Clock& clock, const std::string& script) {
  ::signal(SIGPIPE, SIG_IGN);
  ::setenv("FAKE_WORKER_SCRIPT", script.c_str(), 1);
  auto spawned = local_meeting_bot_automation::spawn_meeting_automation_worker(clock, FAKE_MEETING_WORKER,
                                                                               "/tmp/edge-profile");
  return spawned ? std::move(*spawned) : nullptr;
}

// Waits in real time until `done` holds or `limit` has passed.
using test_support::wait_until;

}  // namespace vornai_vizez_desktop::meeting_bot::testing
