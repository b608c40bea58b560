#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornai_vizez_desktop::meeting_bot {

// A URL as a browser reads it (the WHATWG URL Standard), for the meeting link rules. Boost.URL reads RFC 3986,
// which differs exactly where a pasted link is odd (backslashes, "https:host", surrounding blanks, tabs and line
// breaks, percent-encoded and fullwidth hosts, IPv4 shorthands, "%2e" dot segments), and Debian packages no WHATWG
// reader; so this one covers what the rules need: the special schemes parsed whole, any other only to its scheme.
struct WhatwgUrl {
  // Lower case, without ":". The other fields are read only for http, https, ws, wss and ftp.
  std::string scheme;
  std::string username;  // percent-encoded as serialised
  std::string password;
  std::optional<std::string> host;    // serialised: a lower-case ASCII domain, dotted IPv4 or "[" IPv6 "]"
  std::optional<std::uint16_t> port;  // absent when empty or the scheme's default
  std::string path;                   // serialised, "/" and the segments
  std::optional<std::string> query;
  std::optional<std::string> fragment;  // present for a "#" even with nothing after it

  // The port in effect: the explicit one, else the scheme's default; nothing for a scheme without one.
  std::optional<std::uint16_t> effective_port() const;
  // The serialisation, for a URL of one of the schemes read whole.
  std::string href() const;
};

// No base URL: a relative reference fails. Invalid UTF-8 fails. Work and memory grow linearly with the input.
std::optional<WhatwgUrl> parse_whatwg_url(std::string_view input);

}  // namespace vornai_vizez_desktop::meeting_bot
