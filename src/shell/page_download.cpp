/*
 * Turns a page's download offer into a destination path: the blob wrapper comes off the address,
 * the suggested name is cut to one plain component, and that name is numbered until it is free.
 * The functions share no state and do not touch the disk themselves; the caller's `taken` decides
 * what counts as occupied.
 */
#include "shell/page_download.hpp"

namespace vornai_vizez_desktop::shell {

std::optional<std::string_view> blob_creator_url(std::string_view url) {
  constexpr std::string_view prefix = "blob:";
  if (!url.starts_with(prefix)) return std::nullopt;
  // The view points into the argument's characters, so it is valid only as long as they are.
  return url.substr(prefix.size());
}

std::string download_file_name(std::string_view suggested) {
  const auto slash = suggested.find_last_of("/\\");
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  std::string name;
  for (const char c : suggested) {
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and the next test would
    // drop them.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) name.push_back(c);
  }
  // A name of dots alone would be the folder itself or its parent; a leading dot would hide the file.
  while (!name.empty() && name.front() == '.') name.erase(name.begin());
  return name.empty() ? std::string("download") : name;
}

std::filesystem::path unused_download_path(const std::filesystem::path& folder, std::string_view name,
                                           const std::function<bool(const std::filesystem::path&)>& taken) {
  const std::string whole(name);
  auto candidate = folder / whole;
  if (!taken(candidate)) return candidate;
  const auto dot = whole.find_last_of('.');
  // A name with no dot, or with only a leading one, is all stem. "a.tar.gz" splits at its last dot
  // and becomes "a.tar (1).gz".
  const std::string stem = dot == std::string::npos || dot == 0 ? whole : whole.substr(0, dot);
  const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : whole.substr(dot);
  for (unsigned number = 1;; ++number) {
    candidate = folder / (stem + " (" + std::to_string(number) + ")" + extension);
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace vornai_vizez_desktop::shell
