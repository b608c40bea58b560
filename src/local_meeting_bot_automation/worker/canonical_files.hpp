#pragma once

#include <filesystem>
#include <optional>

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// The canonical path of an existing entry that is neither a folder nor a link, both as named and once resolved.
std::optional<std::filesystem::path> canonical_regular_file(const std::filesystem::path& path);

// The canonical path of an existing folder; nothing when it cannot be resolved or is no folder.
std::optional<std::filesystem::path> canonical_folder(const std::filesystem::path& path);

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
