#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/app_folders.hpp"
#include "platform/error.hpp"
#include "platform/strict_json.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// The bot browser's profile: <local data>/local-meeting-bot/edge-profile with its "Default" user profile, every
// level private to the user, and a "Preferences" file that keeps history off and blocks microphone and camera.

inline constexpr std::string_view kProfileUnavailable = "local_meeting_bot_profile_unavailable";

inline constexpr std::string_view kProfileRootName = "local-meeting-bot";
inline constexpr std::string_view kEdgeProfileName = "edge-profile";
inline constexpr std::string_view kDefaultProfileName = "Default";
inline constexpr std::string_view kPreferencesName = "Preferences";
inline constexpr std::string_view kProfileLockName = ".vornai-meeting-automation.lock";

// Larger "Preferences" files are refused before they are read.
inline constexpr std::size_t kPreferencesLimit = 4'194'304;

// Written once when "Preferences" is absent; in content settings 2 means block.
inline constexpr std::string_view kInitialPreferences =
    R"({"history":{"saving_disabled":true},"profile":{"default_content_setting_values":{"media_stream_mic":2,"media_stream_camera":2}}})";

// What the main side learns of the worker's profile lock; every doubt is `Unsafe`, which is as good as in use.
enum class ProfileLockState : std::uint8_t { Free = 0, Locked = 1, Unsafe = 2 };

// The "local-meeting-bot" folder in the application's local data folder, which must already be a folder; the root
// is made when missing and restricted to the user.
Result<std::filesystem::path> ensure_meeting_bot_profile_root(
    const platform::EnvironmentLookup& environment = platform::process_environment);

// Makes one folder level (an existing folder is kept) and checks that a folder, not a link, stands there.
Result<void> ensure_private_directory(const std::filesystem::path& path);

// Owner-only access: folders 0700, files 0600, no POSIX access list, owned by the effective user; read back.
Result<void> restrict_to_current_user(const std::filesystem::path& path);

// Prepares the profile tree and "Preferences" and answers the "edge-profile" folder. An existing "Preferences" is
// checked, never rewritten, unless it is a file of ours with no JSON in it (a write cut short): that one is replaced.
Result<std::filesystem::path> prepare_edge_preferences(
    const platform::EnvironmentLookup& environment = platform::process_environment);

bool has_blocked_media_defaults(const std::filesystem::path& preferences);
bool has_history_saving_disabled(const std::filesystem::path& preferences);
// Every site exception of `kind` blocks (an integer "setting" of 2); no exceptions at all pass.
bool media_exceptions_all_blocked(const platform::JsonValue& root, std::string_view kind);

// Given the "local-meeting-bot" folder: no "edge-profile" is free, otherwise its lock file decides.
ProfileLockState probe_edge_profile_lock(const std::filesystem::path& root);
// Given the "edge-profile" folder: no lock file is free; a lock nobody holds is taken and dropped at once.
ProfileLockState probe_profile_lock_file(const std::filesystem::path& profile);
// Whether a lock attempt failed because another holder has the file.
bool is_lock_violation(std::error_code error);
// False when the root could not be had, else whether the profile lock is free.
bool is_edge_profile_free(const Result<std::filesystem::path>& root);

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
