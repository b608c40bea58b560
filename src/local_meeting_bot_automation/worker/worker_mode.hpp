#pragma once

#include <span>
#include <string>
#include <string_view>

#include "local_meeting_bot_automation/protocol/worker_argument.hpp"
#include "platform/clock.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

inline constexpr int kWorkerRefusedExitCode = 27;

// `arguments` is the whole command line, program path first: true only for exactly one further argument that is
// the worker argument byte for byte.
bool is_meeting_automation_worker_invocation(std::span<const std::string> arguments);

// The parent is a running instance of this same executable (in the program, the keeper of the worker's job, a
// fork of the host), started no later than this process, and still the parent once all of that was read.
bool has_worker_parent();

// The worker process's whole life; its result is the process's exit code (0 or 27).
int run_meeting_automation_worker(platform::Clock& clock);

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
