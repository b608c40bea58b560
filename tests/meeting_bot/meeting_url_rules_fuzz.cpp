// Any bytes under both host sets: the session side's rule answers without a fault, and a link it accepts is
// https on port 443 without credentials or fragment as the reader sees it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "meeting_bot/meeting_url_rules.hpp"
#include "meeting_bot/whatwg_url.hpp"
#include "support/service_hosts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vornai_vizez_desktop;
  if (size == 0) return 0;
  const auto service = static_cast<meeting_bot::MeetingBotService>(data[0] % 3);
  const std::string_view url(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (const auto& [name, settings] : test_support::default_and_test_hosts()) {
    if (!meeting_bot::is_meeting_url_for_service(settings, service, url)) continue;
    auto read = meeting_bot::parse_whatwg_url(url);
    if (!read || read->scheme != "https" || read->port || read->fragment || !read->username.empty() ||
        !read->password.empty() || !meeting_bot::is_meeting_host_for_service(settings, service, read->host)) {
      std::abort();
    }
  }
  if (meeting_bot::is_meeting_url_for_service(context::ServiceSettings::closed(), service, url)) std::abort();
  return 0;
}
