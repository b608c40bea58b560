#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// The names below "/" of an absolute path, byte for byte; nothing for a relative path or one with an empty, "." or
// ".." part, so that the walks below never step anywhere but down.
std::optional<std::vector<std::string>> path_names(const std::filesystem::path& path);

// Opens every level of an absolute path as a folder, "/" first, following no link on the way.
std::optional<platform::UniqueFd> open_folder_path(const std::filesystem::path& path);

// The folder that holds the last name of an absolute path, walked as above, with that name.
struct ParentFolder {
  platform::UniqueFd folder;
  std::string name;
};
std::optional<ParentFolder> open_parent_folder(const std::filesystem::path& path);

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
