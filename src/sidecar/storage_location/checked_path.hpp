#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/unique_fd.hpp"
#include "sidecar/storage_location/storage_error.hpp"

namespace vornai_vizez_desktop::sidecar {

// A path as the storage code reads it: absolute when it begins with "/"; empty and "." parts are dropped, ".."
// stays a part of its own. Names are bytes, so a backslash is an ordinary name byte and nothing splits on it.
struct StoragePathSyntax {
  bool absolute = false;
  std::vector<std::string> parts;
};

StoragePathSyntax parse_storage_path(const std::filesystem::path& path);

// Equal when both are absolute or both relative and their parts match byte for byte; separators and dropped
// parts play no role.
bool storage_paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);
// `prefix`'s parts are a leading run of `path`'s.
bool storage_path_starts_with(const std::filesystem::path& path, const std::filesystem::path& prefix);

// A folder that passed the check: its canonical path and a handle on the very folder that was checked, for
// work inside it that must not be redirected by a link put in place later.
struct CheckedFolder {
  std::filesystem::path path;
  platform::UniqueFd handle;
};

// Accepts only an absolute path below "/" without ".." parts, reached through real folders (no link, no file,
// FIFO or device anywhere on the way, the last part included), whose canonical form is the path itself.
// Mount points are ordinary folders here: they are how external drives appear.
StorageResult<CheckedFolder> open_checked_directory(const std::filesystem::path& path);
StorageResult<std::filesystem::path> resolve_existing_directory(const std::filesystem::path& path);

// The same check, after creating the folder (private to the user) when nothing is there and its parent passes
// the check. Only that one folder is created, never its parents.
StorageResult<std::filesystem::path> ensure_directory(const std::filesystem::path& path);

}  // namespace vornai_vizez_desktop::sidecar
