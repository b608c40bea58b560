// Reads one JSON string a line on standard input and prints, one JSON object a line, what the URL reader makes of
// it and the meeting link rule's verdict per service under the default hosts, for whatwg-url-diff.mjs to compare
// with Node's own URL.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "meeting_bot/meeting_url_rules.hpp"
#include "meeting_bot/whatwg_url.hpp"

using namespace vornai_vizez_desktop;

int main() {
  const context::ServiceSettings settings;
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::string input = nlohmann::json::parse(line).get<std::string>();
    nlohmann::json out;
    if (auto url = meeting_bot::parse_whatwg_url(input)) {
      out["ok"] = true;
      out["scheme"] = url->scheme;
      out["username"] = url->username;
      out["password"] = url->password;
      out["host"] = url->host.value_or("");
      out["port"] = url->port ? std::to_string(*url->port) : "";
      out["path"] = url->path;
      out["query"] = url->query.value_or("");
      out["fragment"] = url->fragment.has_value();
      out["href"] = url->href();
    } else {
      out["ok"] = false;
    }
    for (auto service : {meeting_bot::MeetingBotService::Zoom, meeting_bot::MeetingBotService::GoogleMeet,
                         meeting_bot::MeetingBotService::Teams}) {
      out["verdict"][std::string(meeting_bot::meeting_bot_service_name(service))] =
          meeting_bot::is_meeting_url_for_service(settings, service, input).has_value();
    }
    std::cout << out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  }
  return 0;
}
