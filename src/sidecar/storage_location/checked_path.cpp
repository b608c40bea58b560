/*
 * Splits storage paths into parts, compares them by those parts, and opens or creates folders only
 * after checking the path. A check has two stages: the text must be absolute, below the root and
 * free of "..", then the folder chain is opened and the path reported for its handle must have the
 * same parts. Creating a folder runs these checks on the parent first and on the whole path
 * afterwards. The comparisons work on text alone and never touch the disk.
 */
#include "sidecar/storage_location/checked_path.hpp"

#include <algorithm>
#include <string_view>

#include "platform/link_safe_files.hpp"

namespace vornai_vizez_desktop::sidecar {
namespace {

std::filesystem::path join_absolute(const std::vector<std::string>& parts) {
  std::string text;
  // Each part brings its own slash, so {"data", "x"} becomes "/data/x" and no parts at all become
  // "/".
  for (const auto& part : parts) text += "/" + part;
  return text.empty() ? std::filesystem::path("/") : std::filesystem::path(text);
}

// The syntax of a folder that may be checked: absolute, below the root and free of "..".
StorageResult<StoragePathSyntax> checkable_syntax(const std::filesystem::path& path) {
  // The system would read such a path only up to its first zero byte: a different folder from the one named.
  if (path.native().find('\0') != std::string::npos) {
    return std::unexpected(StorageError::io(platform::IoErrorKind::InvalidInput));
  }
  auto syntax = parse_storage_path(path);
  // Whole parts are compared, so a folder named "a..b" passes and only an exact ".." is refused.
  bool climbs = std::find(syntax.parts.begin(), syntax.parts.end(), "..") != syntax.parts.end();
  if (!syntax.absolute || syntax.parts.empty() || climbs) {
    return std::unexpected(StorageError::path_invalid(storage_detail::kAbsoluteChildRequired));
  }
  return syntax;
}

StorageResult<CheckedFolder> open_checked(const StoragePathSyntax& syntax) {
  auto chain = platform::open_folder_chain(syntax.parts);
  if (!chain) {
    // Something other than a folder on the way makes the path itself unsafe; any other fault is
    // passed on with its system error.
    if (chain.error().reason == platform::FolderChainFault::Reason::NotAFolder) {
      return std::unexpected(StorageError::path_unsafe(storage_detail::kDirectoryChainChanged));
    }
    return std::unexpected(StorageError::io(chain.error().error));
  }
  auto canonical = platform::path_of_handle(chain->get());
  if (!canonical) return std::unexpected(StorageError::io(canonical.error()));
  auto canonical_syntax = parse_storage_path(*canonical);
  // The opened folder must also be known to the system under the requested parts, or it is not
  // accepted under this name.
  if (!canonical_syntax.absolute || canonical_syntax.parts != syntax.parts) {
    return std::unexpected(StorageError::path_unsafe(storage_detail::kDirectoryResolutionChanged));
  }
  // The path is rebuilt from the parts, so "/data//x/." comes back as "/data/x".
  return CheckedFolder{join_absolute(syntax.parts), std::move(*chain)};
}

}  // namespace

StoragePathSyntax parse_storage_path(const std::filesystem::path& path) {
  std::string_view text = path.native();
  StoragePathSyntax syntax;
  syntax.absolute = !text.empty() && text.front() == '/';
  // For "/data//./x/" the pieces are "", "data", "", ".", "x", and the parts kept are "data" and
  // "x". A trailing slash leaves the text empty and ends the loop; otherwise the last piece ends
  // it at the break.
  while (!text.empty()) {
    auto slash = text.find('/');
    auto part = text.substr(0, slash);
    if (!part.empty() && part != ".") syntax.parts.emplace_back(part);
    if (slash == std::string_view::npos) break;
    text.remove_prefix(slash + 1);
  }
  return syntax;
}

bool storage_paths_equal(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto left = parse_storage_path(a);
  auto right = parse_storage_path(b);
  return left.absolute == right.absolute && left.parts == right.parts;
}

bool storage_path_starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix) {
  auto whole = parse_storage_path(path);
  auto start = parse_storage_path(prefix);
  // The length test must come before std::equal, which reads as many parts of the path as the
  // prefix has. Comparing whole parts makes "/a/b" a prefix of "/a/b/c" but not of "/a/bc".
  return whole.absolute == start.absolute && start.parts.size() <= whole.parts.size() &&
         std::equal(start.parts.begin(), start.parts.end(), whole.parts.begin());
}

StorageResult<CheckedFolder> open_checked_directory(const std::filesystem::path& path) {
  auto syntax = checkable_syntax(path);
  if (!syntax) return std::unexpected(syntax.error());
  return open_checked(*syntax);
}

StorageResult<std::filesystem::path> resolve_existing_directory(const std::filesystem::path& path) {
  auto folder = open_checked_directory(path);
  if (!folder) return std::unexpected(folder.error());
  // The handle closes on return and only the path is left; work that must stay tied to the checked
  // folder needs open_checked_directory.
  return std::move(folder->path);
}

StorageResult<std::filesystem::path> ensure_directory(const std::filesystem::path& path) {
  auto syntax = checkable_syntax(path);
  if (!syntax) return std::unexpected(syntax.error());
  // Following links here is deliberate: a dangling link makes the creation fail with AlreadyExists instead of
  // creating a folder where the link points.
  if (!platform::read_entry_info_following_links(path)) {
    // For "/data/new" the parent is {"data"}. Taking one off the end is valid because
    // checkable_syntax has refused a path without parts.
    StoragePathSyntax parent{true, {syntax->parts.begin(), syntax->parts.end() - 1}};
    // A missing folder directly below "/" is therefore not created, while one that already exists
    // there can still pass the final check.
    if (parent.parts.empty())
      return std::unexpected(StorageError::path_invalid(storage_detail::kAbsoluteChildRequired));
    auto parent_folder = open_checked(parent);
    if (!parent_folder) return std::unexpected(parent_folder.error());
    // Created through the parent's open handle, so replacing a folder on the way with a link
    // cannot move the new folder elsewhere.
    if (auto created = platform::create_private_folder_at(parent_folder->handle.get(), syntax->parts.back());
        !created) {
      return std::unexpected(StorageError::io(created.error()));
    }
  }
  // A new folder and one that was already there both take the full check, which also refuses a
  // link or a file of that name.
  return resolve_existing_directory(path);
}

}  // namespace vornai_vizez_desktop::sidecar
