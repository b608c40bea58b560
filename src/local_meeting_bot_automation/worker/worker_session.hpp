#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "context/service_settings.hpp"
#include "local_meeting_bot_automation/protocol/automation_error_code.hpp"
#include "local_meeting_bot_automation/protocol/byte_stream.hpp"
#include "local_meeting_bot_automation/protocol/worker_frames.hpp"
#include "local_meeting_bot_automation/worker/edge_automation_session.hpp"
#include "platform/app_folders.hpp"
#include "platform/clock.hpp"
#include "platform/unique_fd.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// What the worker knows before its START: the service settings (nothing when the file is unusable, so every link
// is refused) and the application's local data folder.
struct WorkerWorld {
  platform::Clock& clock;
  std::optional<context::ServiceSettings> settings;
  std::optional<std::filesystem::path> local_data;
};

// Read from the process's environment and files, as the main side reads them.
WorkerWorld read_worker_world(platform::Clock& clock,
                              const platform::EnvironmentLookup& environment = platform::process_environment);

// The profile folder the main side prepares: <local data>/local-meeting-bot/edge-profile.
std::filesystem::path expected_edge_profile(const std::filesystem::path& local_data);

// The browser's command line after its program path: a window on about:blank in the bot's profile, with a
// DevTools port of the browser's choosing. The sandbox stays on.
std::array<std::string, 8> edge_arguments(std::string_view profile_path);

// Checks the profile path: its shape, that it is the expected folder, that it and every folder above it are plain
// folders. Gives the open profile folder, or `ProfileUnavailable`.
std::expected<platform::UniqueFd, AutomationErrorCode> open_checked_profile(const std::filesystem::path& profile,
                                                                            const WorkerWorld& world);

// Takes the profile's lock file (made when absent), or `ProfileUnavailable`.
std::expected<platform::UniqueFd, AutomationErrorCode> lock_profile(int profile_folder);

// Removes a stale port file so that only the browser started now can write one; `BrowserPolicyBlocked` when the
// name holds anything but a plain file, or it cannot be removed.
std::expected<void, AutomationErrorCode> remove_stale_port_file(int profile_folder,
                                                                const std::filesystem::path& profile);

// Runs the start from the START frame to the first navigation, then the command loop, then releases the browser
// however the loop ended; the result is the loop's. A start that fails after the START frame answers with one
// FAILURE frame: success when that frame was written. The end of input or a COMMAND first is `ChannelBroken` with
// no reply.
std::expected<void, AutomationErrorCode> serve_worker_session(ByteSource& input, ByteSink& output,
                                                              const WorkerWorld& world);

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
