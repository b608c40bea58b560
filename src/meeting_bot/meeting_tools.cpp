/*
 * Reports which meeting programs are running, judged by process names alone. detect_meeting_tools
 * fetches the names, meeting_tools_among compares them with fixed lists, and meeting_tools_json
 * turns the entries into the reply. The comparison is kept apart from the system call, so it can
 * run on any list of names.
 */
#include "meeting_bot/meeting_tools.hpp"

#include <algorithm>

#include "platform/process_table.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

// Entries must be in lower case, as they are compared with lowered names: "Zoom.exe" matches
// through "zoom.exe".
constexpr std::string_view kZoomNames[] = {"zoom.exe", "cptshare.exe", "zoom"};
constexpr std::string_view kTeamsNames[] = {"teams.exe", "ms-teams.exe", "teams"};

// The names that count are ASCII, so ASCII lower-casing decides exactly as Unicode lower-casing would.
std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lowered;
}

bool any_named(std::span<const std::string> lowered, std::span<const std::string_view> names) {
  return std::ranges::any_of(lowered, [&](const std::string& name) { return std::ranges::find(names, name) != names.end(); });
}

}  // namespace

std::array<DetectedMeetingTool, 3> meeting_tools_among(std::span<const std::string> running_names) {
  std::vector<std::string> lowered;
  lowered.reserve(running_names.size());
  for (const auto& name : running_names) lowered.push_back(ascii_lower(name));
  // The entries hold views of string literals, so they stay valid after the list of names is gone.
  return {{
      {"zoom", "Zoom", any_named(lowered, kZoomNames), "desktop_process"},
      {"teams", "Microsoft Teams", any_named(lowered, kTeamsNames), "desktop_process"},
      // Meet runs inside a browser, where no process name tells it.
      {"google_meet", "Google Meet", false, "not_inspected"},
  }};
}

Result<std::array<DetectedMeetingTool, 3>> detect_meeting_tools() {
  auto names = platform::running_process_names();
  // An unreadable process list is an error, so it cannot be mistaken for three tools that are not
  // running.
  if (!names) return fail("meeting_detection_unavailable");
  return meeting_tools_among(*names);
}

nlohmann::ordered_json meeting_tools_json(std::span<const DetectedMeetingTool> tools) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& tool : tools)
    list.push_back({{"tool_id", tool.tool_id}, {"label", tool.label}, {"detected", tool.detected}, {"source", tool.source}});
  return list;
}

}  // namespace vornai_vizez_desktop::meeting_bot
