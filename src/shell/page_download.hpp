#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vornai_vizez_desktop::shell {

// The address a "blob:" address was made on ("blob:http://127.0.0.1:8765/<id>" gives "http://127.0.0.1:8765/<id>");
// none for any other address. A page's own download is a blob of its own origin.
std::optional<std::string_view> blob_creator_url(std::string_view url);

// The file name a page suggested, made safe to place in a folder: its last path component, without control
// characters; "download" when nothing usable is left.
std::string download_file_name(std::string_view suggested);

// The first path in `folder` that `taken` does not report, for `name`, then "stem (1).ext", "stem (2).ext" and so
// on: a download never replaces a file of the user's.
std::filesystem::path unused_download_path(const std::filesystem::path& folder, std::string_view name,
                                           const std::function<bool(const std::filesystem::path&)>& taken);

}  // namespace vornai_vizez_desktop::shell
