/*
 * Gives a path's canonical form only when the entry has the wanted type; a failure to open, read
 * or resolve it comes back as nothing.
 */
#include "local_meeting_bot_automation/worker/canonical_files.hpp"

#include <system_error>

#include "platform/link_safe_files.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

namespace fs = std::filesystem;
using platform::EntryType;

std::optional<EntryType> entry_type(const fs::path& path) {
  auto entry = platform::open_entry(path);
  if (!entry) return std::nullopt;
  auto info = platform::read_entry_info(entry->get());
  if (!info) return std::nullopt;
  return info->type;
}

bool is_file_entry(const fs::path& path) {
  auto type = entry_type(path);
  return type && *type != EntryType::Directory && *type != EntryType::SymbolicLink;
}

std::optional<fs::path> resolve(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::canonical(path, error);
  if (error) return std::nullopt;
  return resolved;
}

}  // namespace

std::optional<fs::path> canonical_regular_file(const fs::path& path) {
  // The name is checked before it is resolved, because resolving follows links and would hide that
  // the name was one.
  if (!is_file_entry(path)) return std::nullopt;
  auto resolved = resolve(path);
  if (!resolved || !is_file_entry(*resolved)) return std::nullopt;
  return resolved;
}

std::optional<fs::path> canonical_folder(const fs::path& path) {
  auto resolved = resolve(path);
  // Only the resolved path is checked, so a link that leads to a folder is accepted. An unreadable
  // type is an empty optional, which differs from `Directory` and is refused.
  if (!resolved || entry_type(*resolved) != EntryType::Directory) return std::nullopt;
  return resolved;
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
