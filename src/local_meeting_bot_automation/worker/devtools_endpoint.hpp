#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "local_meeting_bot_automation/protocol/automation_error_code.hpp"
#include "platform/clock.hpp"
#include "platform/job.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

inline constexpr std::string_view kDevtoolsPortFileName = "DevToolsActivePort";
inline constexpr std::size_t kDevtoolsPortFileLimit = 512;
inline constexpr std::chrono::milliseconds kDevtoolsPortPoll{50};
inline constexpr std::chrono::seconds kDevtoolsEndpointWait{15};

struct DevtoolsPortFile {
  std::uint16_t port = 0;
  std::string browser_path;
};

// The browser's port file: a decimal port from 1 to 65535 (a leading "+" allowed) on the first line, and on the
// second, which runs to the end of the file, 18 to 160 ASCII bytes beginning with "/devtools/browser/" and holding
// none of "#", "?" and "\". Nothing for anything else, which may be a file still being written.
std::optional<DevtoolsPortFile> parse_devtools_port_file(std::string_view text);

// Waits, polling every 50 ms until `deadline`, for the port file in `profile` and a listener on its port that the
// job's own browser holds, and gives "ws://127.0.0.1:<port><path>". `BrowserPolicyBlocked` at the deadline, and at
// once for a port file that is no regular file or is too large, or a listener on the port that is not the job's.
std::expected<std::string, AutomationErrorCode> wait_for_devtools_endpoint(const std::filesystem::path& profile,
                                                                           platform::Clock::TimePoint deadline,
                                                                           const platform::Job& edge_job,
                                                                           platform::Clock& clock);

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
