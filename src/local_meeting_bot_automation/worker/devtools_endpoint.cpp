/*
 * Finds the address at which the started browser accepts DevTools connections. It polls the port
 * file, parses it, and then asks whether the browser's own job holds the listener on that port. An
 * unfinished file or a port without a listener leads to another look, while findings that more
 * waiting is not expected to change end the search at once.
 */
#include "local_meeting_bot_automation/worker/devtools_endpoint.hpp"

#include <charconv>

#include "local_meeting_bot_automation/devtools/cdp_connection.hpp"
#include "platform/link_safe_files.hpp"
#include "platform/loopback_listener.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

constexpr std::string_view kBrowserPathPrefix = "/devtools/browser/";

// The cap of five digits, applied after the "+" is removed, keeps the value far from overflow, so
// the conversion needs no check of its own. "+9222" gives 9222, while "65536" passes the digit
// test and fails the range.
std::optional<std::uint16_t> parse_port_line(std::string_view line) {
  if (line.starts_with('+')) line.remove_prefix(1);
  if (line.empty() || line.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : line)
    if (c < '0' || c > '9') return std::nullopt;
  std::from_chars(line.data(), line.data() + line.size(), value);
  if (value < 1 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool is_browser_path(std::string_view path) {
  if (path.size() < 18 || path.size() > 160 || !path.starts_with(kBrowserPathPrefix)) return false;
  for (char c : path)
    if (static_cast<unsigned char>(c) >= 0x80 || c == '#' || c == '?' || c == '\\' || c == '\n') return false;
  return true;
}

}  // namespace

std::optional<DevtoolsPortFile> parse_devtools_port_file(std::string_view text) {
  auto line_end = text.find('\n');
  // Without the line feed the port may be half written: "92" on the way to "9222" would otherwise
  // pass as a valid port.
  if (line_end == std::string_view::npos) return std::nullopt;
  std::string_view port_line = text.substr(0, line_end);
  if (port_line.ends_with('\r')) port_line.remove_suffix(1);
  // The browser ends its second line without a line feed: a further line is a file not written as it writes it.
  std::string_view path_line = text.substr(line_end + 1);
  auto port = parse_port_line(port_line);
  if (!port || !is_browser_path(path_line)) return std::nullopt;
  return DevtoolsPortFile{*port, std::string(path_line)};
}

std::expected<std::string, AutomationErrorCode> wait_for_devtools_endpoint(const std::filesystem::path& profile,
                                                                           platform::Clock::TimePoint deadline,
                                                                           const platform::Job& edge_job,
                                                                           platform::Clock& clock) {
  using Fault = platform::SmallFileFault::Reason;
  const auto blocked = std::unexpected(AutomationErrorCode::BrowserPolicyBlocked);
  const auto port_file = profile / kDevtoolsPortFileName;
  for (bool first = true;; first = false) {
    // The first look comes without a pause; the sleep sits at the top so that each `continue`
    // below is paced by it.
    if (!first) clock.sleep_until(clock.now() + kDevtoolsPortPoll);
    if (clock.now() >= deadline) return blocked;
    auto text = platform::read_small_file(port_file, kDevtoolsPortFileLimit);
    if (!text) {
      // Only a `System` fault is worth another look; the other reasons concern what the file is,
      // not when it is read.
      if (text.error().reason != Fault::System) return blocked;
      continue;
    }
    auto parsed = parse_devtools_port_file(*text);
    if (!parsed) continue;
    // The port is matched against the job before the address is given out, so that the caller does
    // not connect to another process's listener.
    auto ownership = platform::loopback_listener_ownership(edge_job, parsed->port);
    if (!ownership || *ownership == platform::ListenerOwnership::foreign) return blocked;
    if (*ownership == platform::ListenerOwnership::none) continue;
    return std::string(kDevtoolsEndpointPrefix) + std::to_string(parsed->port) + parsed->browser_path;
  }
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
