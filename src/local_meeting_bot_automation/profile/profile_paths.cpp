/*
 * Splits absolute paths into names and opens the folders they lead to. Both openers go through
 * path_names first, so a path it refuses never reaches the file system, and a failure at either
 * step comes back as an empty optional without its cause.
 */
#include "local_meeting_bot_automation/profile/profile_paths.hpp"

#include "platform/link_safe_files.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

std::optional<std::vector<std::string>> path_names(const std::filesystem::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& part : path.relative_path()) {
    const std::string& name = part.native();
    // A trailing slash makes the last part empty, so "/a/b/" is refused, while "/" alone gives an
    // empty list.
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    names.push_back(name);
  }
  return names;
}

std::optional<platform::UniqueFd> open_folder_path(const std::filesystem::path& path) {
  auto names = path_names(path);
  if (!names) return std::nullopt;
  auto folder = platform::open_folder_chain(*names);
  if (!folder) return std::nullopt;
  return std::move(*folder);
}

std::optional<ParentFolder> open_parent_folder(const std::filesystem::path& path) {
  auto names = path_names(path);
  // "/" has no last name to split off. For "/a/b" the folder "a" is opened and "b" is returned as
  // a name, unopened.
  if (!names || names->empty()) return std::nullopt;
  std::string name = std::move(names->back());
  names->pop_back();
  auto folder = platform::open_folder_chain(*names);
  if (!folder) return std::nullopt;
  return ParentFolder{std::move(*folder), std::move(name)};
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
