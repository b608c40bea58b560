#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vornai_vizez_desktop::context {

// An origin with a path, optionally ending in "*" ("http://127.0.0.1:8765/*"). A page matches when its address has
// the same scheme, host and port, no user information, and a path under the pattern's; its query and fragment are
// free.
struct GrantPattern {
  std::string scheme;
  std::string host;
  bool ip_address = false;
  std::optional<std::string> port;
  std::string path;
  bool path_prefix = false;
};

std::optional<GrantPattern> parse_grant_pattern(std::string_view pattern);

bool page_matches(const GrantPattern& pattern, std::string_view page_url);

}  // namespace vornai_vizez_desktop::context
