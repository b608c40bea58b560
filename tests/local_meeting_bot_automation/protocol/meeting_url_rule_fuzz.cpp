// Any bytes under both host sets: a link with an identity is valid, and its own policy allows it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "local_meeting_bot_automation/protocol/meeting_url_rule.hpp"
#include "support/service_hosts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vornai_vizez_desktop;
  using namespace vornai_vizez_desktop::local_meeting_bot_automation;
  if (size == 0) return 0;
  const auto provider = static_cast<MeetingProvider>(data[0] % 3);
  const std::string_view url(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (const auto& [name, settings] : test_support::default_and_test_hosts()) {
    const bool valid = validate_meeting_url(settings, provider, url).has_value();
    auto identity = parse_meeting_identity(settings, provider, url);
    if (identity && !valid) std::abort();
    if (identity && (!is_navigation_allowed(settings, *identity, url) || is_target_url_disallowed(settings, *identity, url))) {
      std::abort();
    }
    // Whatever the text, a policy answers, and only the exact blank page is a harmless target.
    const MeetingIdentity policy{provider, MeetingIdentityKind::ZoomMeetingId, "1"};
    if (url == "about:blank" && is_target_url_disallowed(settings, policy, url)) std::abort();
  }
  if (validate_meeting_url(context::ServiceSettings::closed(), provider, url)) std::abort();
  return 0;
}
