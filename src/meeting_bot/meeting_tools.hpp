#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"

namespace vornai_vizez_desktop::meeting_bot {

// One meeting tool of the `detect_meeting_tools` reply.
struct DetectedMeetingTool {
  std::string_view tool_id;
  std::string_view label;
  bool detected = false;
  std::string_view source;

  bool operator==(const DetectedMeetingTool&) const = default;
};

// The three entries, always Zoom, Teams and Google Meet, for the executable names that run. Names compare whole,
// ASCII lower-cased: the Windows clients' names and the Linux clients' "zoom" and "teams".
std::array<DetectedMeetingTool, 3> meeting_tools_among(std::span<const std::string> running_names);

// The reply of `detect_meeting_tools` for the processes running now; "meeting_detection_unavailable" when the
// process list cannot be read.
Result<std::array<DetectedMeetingTool, 3>> detect_meeting_tools();

nlohmann::ordered_json meeting_tools_json(std::span<const DetectedMeetingTool> tools);

}  // namespace vornai_vizez_desktop::meeting_bot
