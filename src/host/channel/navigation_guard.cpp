#include "host/channel/navigation_guard.hpp"

#include <boost/url/parse.hpp>

#include "context/app_context.hpp"
#include "platform/text.hpp"

namespace vornai_vizez_desktop::host {

bool allow_navigation(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return false;
  const std::string_view scheme = parsed->scheme();
  if (platform::equals_ignoring_ascii_case(scheme, context::kAssetScheme)) return true;
  // The port must be written out: the default port 80 is another origin.
  return platform::equals_ignoring_ascii_case(scheme, "http") && parsed->host_type() == boost::urls::host_type::ipv4 &&
         parsed->host_address() == "127.0.0.1" && parsed->has_port() && parsed->port_number() == 8765;
}

}  // namespace vornai_vizez_desktop::host
