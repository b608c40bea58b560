/*
 * Decides whether a link is a meeting of the given service, going from cheap checks on the raw
 * text to checks on the parsed URL. The host and path rules come from the worker's protocol code,
 * reached by mapping the service to its provider. Each refusal gives the same error, so the caller
 * cannot tell which rule failed.
 */
#include "meeting_bot/meeting_url_rules.hpp"

#include "local_meeting_bot_automation/protocol/meeting_url_rule.hpp"
#include "meeting_bot/whatwg_url.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

constexpr std::uint16_t kHttpsPort = 443;

}  // namespace

Result<void> is_meeting_url_for_service(const context::ServiceSettings& settings, MeetingBotService service,
                                        std::string_view url) {
  using local_meeting_bot_automation::has_control_character;
  using local_meeting_bot_automation::has_control_percent_escape;
  // The raw text is checked before any parser work.
  if (url.empty() || url.size() > local_meeting_bot_automation::kMaxMeetingUrlBytes || has_control_character(url) ||
      has_control_percent_escape(url)) {
    return fail(std::string(kInvalidMeetingUrl));
  }
  auto parsed = parse_whatwg_url(url);
  // The order matters: the parse result is tested before it is read. The fragment is refused for
  // being present, whatever it holds.
  if (!parsed || parsed->scheme != "https" || parsed->effective_port() != kHttpsPort || parsed->fragment ||
      !parsed->username.empty() || !parsed->password.empty() ||
      !is_meeting_host_for_service(settings, service, parsed->host) ||
      !is_meeting_path_for_service(service, parsed->path)) {
    return fail(std::string(kInvalidMeetingUrl));
  }
  return {};
}

bool is_meeting_host_for_service(const context::ServiceSettings& settings, MeetingBotService service,
                                 std::optional<std::string_view> host) {
  // The presence test must come first, as *host on an empty optional is undefined.
  return host && local_meeting_bot_automation::is_meeting_host(settings, meeting_provider_of(service), *host);
}

bool is_meeting_path_for_service(MeetingBotService service, std::string_view path) {
  return local_meeting_bot_automation::is_meeting_path(meeting_provider_of(service), path);
}

}  // namespace vornai_vizez_desktop::meeting_bot
