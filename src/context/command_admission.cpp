/*
 * Decides whether a page may call a command. One single entry of the command's grant must match
 * both the window label and the page's address; a label from one entry and an address from another
 * do not add up. A command without a grant is refused.
 */
#include <algorithm>
#include <string>

#include "context/app_context.hpp"
#include "context/grant_pattern.hpp"

namespace vornai_vizez_desktop::context {
namespace {

const GrantPattern& asset_origin_pattern() {
  static const GrantPattern pattern = *parse_grant_pattern(std::string(kAssetOrigin) + "/*");
  return pattern;
}

bool entry_covers_page(const GrantEntry& entry, std::string_view page_url) {
  if (entry.context == ExecutionContext::Local) return page_matches(asset_origin_pattern(), page_url);
  // An entry whose pattern does not parse covers no page.
  auto pattern = parse_grant_pattern(entry.remote_pattern);
  return pattern && page_matches(*pattern, page_url);
}

}  // namespace

bool command_admitted(const AppContext& context, std::string_view command, std::string_view window_label,
                      std::string_view page_url) {
  auto grant = context.grants.find(command);
  if (grant == context.grants.end()) return false;
  return std::ranges::any_of(grant->second, [&](const GrantEntry& entry) {
    return std::ranges::find(entry.windows, window_label) != entry.windows.end() && entry_covers_page(entry, page_url);
  });
}

}  // namespace vornai_vizez_desktop::context
