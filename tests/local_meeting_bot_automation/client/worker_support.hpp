#pragma once

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "local_meeting_bot_automation/client/meeting_automation_worker.hpp"
#include "platform/process_table.hpp"
#include "support/build_paths.hpp"
#include "support/temp_folder.hpp"
#include "support/wait_until.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation::testing {

// The scripted worker, started as the program starts its worker. Its script and log travel in the environment,
// which the worker inherits whole.
class FakeWorker {
 public:
  FakeWorker(platform::Clock& clock, const std::string& script) {
    ::signal(SIGPIPE, SIG_IGN);
    ::setenv("FAKE_WORKER_SCRIPT", script.c_str(), 1);
    ::setenv("FAKE_WORKER_LOG", log_path().c_str(), 1);
    auto spawned = spawn_meeting_automation_worker(clock, FAKE_MEETING_WORKER, "/tmp/edge-profile");
    if (spawned) worker = std::move(*spawned);
  }
  std::filesystem::path log_path() const { return folder_.path() / "worker.log"; }
  std::string log() const {
    std::ifstream in(log_path());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Waits, in real time, until the log holds `line`.
  bool wait_for_log(const std::string& line) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (log().find(line) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  test_support::TempFolder folder_;
  std::unique_ptr<MeetingAutomationWorker> worker;
};

// A process that has ended but is not reaped yet still answers kill(pid, 0); it no longer runs.
inline bool process_alive(pid_t pid) {
  auto status = platform::read_process_status(pid);
  return status && !status->ended();
}

using test_support::wait_until;

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation::testing
