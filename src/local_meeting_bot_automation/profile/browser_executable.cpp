#include "local_meeting_bot_automation/profile/browser_executable.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/link_safe_files.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

namespace fs = std::filesystem;
using platform::EntryInfo;
using platform::EntryType;

constexpr std::uint32_t kGroupOrOtherWritable = 022;
constexpr std::uint32_t kAnyExecutable = 0111;

// The path and each of its ancestors, read without following links, the path first; nothing when one read fails,
// one is a link, or the path has an empty, "." or ".." part (so it names what it says, with no detour).
std::optional<std::vector<EntryInfo>> read_chain(const fs::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  for (const auto& part : path.relative_path())
    if (part.empty() || part == "." || part == "..") return std::nullopt;
  std::vector<EntryInfo> chain;
  for (fs::path at = path;; at = at.parent_path()) {
    auto entry = platform::open_entry(at);
    if (!entry) return std::nullopt;
    auto info = platform::read_entry_info(entry->get());
    if (!info || info->type == EntryType::SymbolicLink) return std::nullopt;
    chain.push_back(*info);
    if (at == at.root_path()) break;
  }
  return chain;
}

}  // namespace

bool is_plain_file_chain(const fs::path& path) {
  auto chain = read_chain(path);
  if (!chain || chain->front().type == EntryType::Directory) return false;
  return std::all_of(chain->begin() + 1, chain->end(), [](const EntryInfo& info) { return info.type == EntryType::Directory; });
}

bool is_acceptable_edge_executable(const fs::path& path) {
  bool listed = std::any_of(kBrowserCandidates.begin(), kBrowserCandidates.end(),
                            [&path](std::string_view candidate) { return path.native() == candidate; });
  if (!listed) return false;
  auto chain = read_chain(path);
  if (!chain) return false;
  const EntryInfo& file = chain->front();
  if (file.type != EntryType::RegularFile || file.owner != 0 || (file.mode & kGroupOrOtherWritable) != 0 ||
      (file.mode & kAnyExecutable) == 0)
    return false;
  return std::all_of(chain->begin() + 1, chain->end(), [](const EntryInfo& info) {
    return info.type == EntryType::Directory && info.owner == 0 && (info.mode & kGroupOrOtherWritable) == 0;
  });
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
