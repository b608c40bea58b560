#pragma once

#include <cstdint>

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// The phase a COMMAND frame asks for (the frame carries the value + 1); the same value picks the provider
// adapter's classifier for that phase.
enum class WorkerCommand : std::uint8_t {
  load = 0,
  sign_in_check = 1,
  prepare = 2,
  join = 3,
  admission = 4,
  monitor = 5,
  leave = 6,
};

inline constexpr std::uint8_t kWorkerCommandCount = 7;

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
