/*
 * Splits a pattern text into parts once, then tests page addresses against those parts one by one.
 * A pattern that cannot be compared gives no value, and an address that cannot be parsed simply
 * does not match. Both functions read the path through path_of, so an address without a path and
 * one ending in "/" are the same page.
 */
#include "context/grant_pattern.hpp"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "platform/text.hpp"

namespace vornai_vizez_desktop::context {
namespace {

std::string_view path_of(const boost::urls::url_view& url) {
  std::string_view path = url.encoded_path();
  return path.empty() ? std::string_view("/") : path;
}

}  // namespace

std::optional<GrantPattern> parse_grant_pattern(std::string_view pattern) {
  GrantPattern parsed;
  if (pattern.ends_with('*')) {
    parsed.path_prefix = true;
    pattern.remove_suffix(1);
  }
  auto url = boost::urls::parse_uri(pattern);
  if (!url || !url->has_authority() || url->has_userinfo() || url->has_query() || url->has_fragment() ||
      url->encoded_host().empty()) {
    return std::nullopt;
  }
  using boost::urls::host_type;
  // IPv6 and other bracketed hosts are refused here, so the one ip_address flag is enough to tell
  // the two remaining kinds apart.
  if (url->host_type() != host_type::name && url->host_type() != host_type::ipv4) return std::nullopt;
  parsed.scheme = url->scheme();
  parsed.host = url->encoded_host();
  parsed.ip_address = url->host_type() == host_type::ipv4;
  if (url->has_port()) parsed.port = std::string(url->port());
  parsed.path = path_of(*url);
  return parsed;
}

bool page_matches(const GrantPattern& pattern, std::string_view page_url) {
  auto url = boost::urls::parse_uri(page_url);
  if (!url || !url->has_authority() || url->has_userinfo()) return false;
  if (!platform::equals_ignoring_ascii_case(url->scheme(), pattern.scheme)) return false;
  // The host is compared as written: an address only reaches here normalized by the web view, so "127.1",
  // percent-escapes or a trailing dot are other hosts, never aliases to let through.
  using boost::urls::host_type;
  if (url->host_type() != (pattern.ip_address ? host_type::ipv4 : host_type::name)) return false;
  if (!platform::equals_ignoring_ascii_case(url->encoded_host(), pattern.host)) return false;
  if (url->has_port() != pattern.port.has_value()) return false;
  if (pattern.port && url->port() != *pattern.port) return false;
  std::string_view path = path_of(*url);
  return pattern.path_prefix ? path.starts_with(pattern.path) : path == pattern.path;
}

}  // namespace vornai_vizez_desktop::context
