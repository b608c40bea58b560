/*
 * Decides whether a link names a meeting of the given provider, takes the meeting's identity from
 * its path, and limits the pages the bot's browser may go to. A link is first checked and split as
 * raw text, then its host and path are held against the provider's forms, and only then is a key
 * cut from the path. Sign-in pages share the first split but follow host rules of their own. Hosts
 * come from the settings, and one that isn't set matches nothing.
 */
#include "local_meeting_bot_automation/protocol/meeting_url_rule.hpp"

#include <array>

#include "platform/text.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

constexpr std::string_view kHttpsPrefix = "https://";
constexpr std::string_view kDefaultPortSuffix = ":443";
constexpr std::string_view kTeamsMeetupJoin = "/l/meetup-join/";
constexpr std::string_view kTeamsMeet = "/meet/";
constexpr std::string_view kWcJoin = "join/";

std::unexpected<AutomationErrorCode> invalid() { return std::unexpected(AutomationErrorCode::InvalidMeetingUrl); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_ascii_alphanumeric(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool is_ascii(std::string_view text) {
  for (char c : text) {
    // char may be signed; without the cast, bytes from 0x80 up could compare as negative and pass
    // as ASCII.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The URL as these rules split it: authority up to the first "/" or "?", path from there up to the first "?".
struct UrlParts {
  std::string_view authority;
  std::string_view path;
};

// Steps shared by the meeting rule and the sign-in test: length, characters, escapes, "#", "\" and "https://".
std::optional<UrlParts> split_checked_https(std::string_view url) {
  if (url.empty() || url.size() > kMaxMeetingUrlBytes) return std::nullopt;
  if (has_control_character(url)) return std::nullopt;
  if (url.find_first_of(" \"<>") != std::string_view::npos) return std::nullopt;
  if (has_control_percent_escape(url)) return std::nullopt;
  // Browsers read "\" as "/" in an https address, which would end the authority at another place
  // than the split below does.
  if (url.find_first_of("#\\") != std::string_view::npos) return std::nullopt;
  if (!url.starts_with(kHttpsPrefix)) return std::nullopt;
  const std::string_view rest = url.substr(kHttpsPrefix.size());
  const std::size_t authority_end = std::min(rest.find_first_of("/?"), rest.size());
  const std::string_view after = rest.substr(authority_end);
  // The query is cut off here and plays no part in the identity: "/j/123?x=1" leaves the path
  // "/j/123".
  return UrlParts{rest.substr(0, authority_end), after.substr(0, std::min(after.find('?'), after.size()))};
}

bool has_dot_form_fault(std::string_view host) {
  return host.starts_with('.') || host.ends_with('.') || host.find("..") != std::string_view::npos;
}

bool is_setting(const std::optional<std::string>& setting, std::string_view host) {
  return setting && *setting == host;
}

// The Zoom host itself or a subdomain with at least one character before the dot.
bool is_zoom_meeting_host(const context::ServiceSettings& settings, std::string_view host) {
  if (!settings.zoom_host) return false;
  const std::string_view zoom = *settings.zoom_host;
  if (host == zoom) return true;
  // For a setting of "example.com", "a.example.com" passes. "badexample.com" fails because no dot
  // stands before the suffix, and ".example.com" fails on its length.
  return host.size() > zoom.size() + 1 && host.ends_with(zoom) && host[host.size() - zoom.size() - 1] == '.';
}

// The prefix, then at least one character that is not "/".
bool has_prefix_and_more(std::string_view path, std::string_view prefix) {
  return path.size() > prefix.size() && path.starts_with(prefix) && path[prefix.size()] != '/';
}

// The path of a link that passed the URL rule.
std::expected<std::string_view, AutomationErrorCode> checked_meeting_path(const context::ServiceSettings& settings,
                                                                          MeetingProvider provider,
                                                                          std::string_view url) {
  auto parts = split_checked_https(url);
  if (!parts) return invalid();
  // Text before an "@" would be user information, with the real host after it, so such an
  // authority is refused whole.
  if (parts->authority.empty() || parts->authority.find('@') != std::string_view::npos || !is_ascii(parts->authority)) {
    return invalid();
  }
  std::string_view host = parts->authority;
  // One ":443" is dropped as the https default. Any other port, or a second ":443", leaves a ":"
  // that the next check refuses.
  if (host.ends_with(kDefaultPortSuffix)) host.remove_suffix(kDefaultPortSuffix.size());
  if (host.find(':') != std::string_view::npos || has_dot_form_fault(host)) return invalid();
  for (char c : host) {
    if (!is_ascii_alphanumeric(c) && c != '-' && c != '.') return invalid();
  }
  if (!is_meeting_host(settings, provider, host) || !is_meeting_path(provider, parts->path)) return invalid();
  return parts->path;
}

std::string_view trim_slashes(std::string_view path) {
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  return path;
}

// Expects a path that is_meeting_path accepted for the same provider. The key is the segment after
// the prefix, taken as it stands, so later segments don't matter: "/j/123/x" gives "123".
std::optional<MeetingIdentity> identity_of_path(MeetingProvider provider, std::string_view path) {
  // substr throws when the prefix is longer than the path, so each branch makes sure of the length
  // before it calls this.
  auto segment_after = [path](std::string_view prefix) { return first_path_segment(path.substr(prefix.size())); };
  std::optional<std::string_view> key;
  MeetingIdentityKind kind = MeetingIdentityKind::GoogleMeetCode;
  switch (provider) {
    case MeetingProvider::GoogleMeet:
      // Trimming makes "/abc-defg-hij" and "/abc-defg-hij/" the same meeting, as the key holds
      // just the code.
      return MeetingIdentity{provider, MeetingIdentityKind::GoogleMeetCode, std::string(trim_slashes(path))};
    case MeetingProvider::Zoom:
      if (path.starts_with("/j/")) {
        key = segment_after("/j/");
        kind = MeetingIdentityKind::ZoomMeetingId;
      } else if (path.starts_with("/wc/")) {
        // "/wc/join/" has nine characters, so a size above 8 keeps the cut in range. Both
        // "/wc/join/123" and "/wc/123/x" give the key "123".
        key = path.size() > 8 && path.substr(4, kWcJoin.size()) == kWcJoin ? segment_after("/wc/join/")
                                                                          : segment_after("/wc/");
        kind = MeetingIdentityKind::ZoomMeetingId;
      } else if (path.starts_with("/my/")) {
        key = segment_after("/my/");
        kind = MeetingIdentityKind::ZoomPersonalLink;
      }
      break;
    case MeetingProvider::Teams:
      if (path.size() >= kTeamsMeetupJoin.size() && path.starts_with(kTeamsMeetupJoin)) {
        key = segment_after(kTeamsMeetupJoin);
      } else if (path.size() >= kTeamsMeet.size() && path.starts_with(kTeamsMeet)) {
        key = segment_after(kTeamsMeet);
      }
      // Both path forms get this one kind, so Teams meetings are told apart by the key alone.
      kind = MeetingIdentityKind::TeamsMeeting;
      break;
  }
  if (!key) return std::nullopt;
  return MeetingIdentity{provider, kind, std::string(*key)};
}

bool is_sign_in_page(const context::ServiceSettings& settings, MeetingProvider provider, std::string_view url) {
  auto parts = split_checked_https(url);
  if (!parts) return false;
  const std::string_view authority = parts->authority;
  // Stricter than the meeting rule: a ":" of any kind is refused here, even the default port.
  if (authority.empty() || authority.find_first_of("@:") != std::string_view::npos || !is_ascii(authority) ||
      has_dot_form_fault(authority)) {
    return false;
  }
  switch (provider) {
    case MeetingProvider::GoogleMeet:
      return is_setting(settings.google_sign_in_host, authority);
    case MeetingProvider::Zoom: {
      if (is_setting(settings.zoom_sign_in_host, authority)) return true;
      static constexpr std::array<std::string_view, 3> kZoomSignInPaths = {"/signin", "/sso", "/oauth"};
      // On the meeting host itself a sign-in page is known by its path, in either letter case. The
      // dedicated sign-in hosts match whatever the path is.
      return is_setting(settings.zoom_host, authority) &&
             matches_path_prefix(kZoomSignInPaths, platform::ascii_lowercase(parts->path));
    }
    case MeetingProvider::Teams:
      return is_setting(settings.microsoft_work_sign_in_host, authority) ||
             is_setting(settings.microsoft_personal_sign_in_host, authority);
  }
  return false;
}

}  // namespace

std::expected<void, AutomationErrorCode> validate_meeting_url(const context::ServiceSettings& settings,
                                                              MeetingProvider provider, std::string_view url) {
  if (!checked_meeting_path(settings, provider, url)) return invalid();
  return {};
}

std::expected<MeetingIdentity, AutomationErrorCode> parse_meeting_identity(const context::ServiceSettings& settings,
                                                                           MeetingProvider provider,
                                                                           std::string_view url) {
  auto path = checked_meeting_path(settings, provider, url);
  if (!path) return invalid();
  auto identity = identity_of_path(provider, *path);
  // A link can pass the rule and still have no key: "/wc/join/" has text after "/wc/" but an empty
  // segment after "/wc/join/".
  if (!identity) return invalid();
  return std::move(*identity);
}

// Sign-in pages are tried first because they carry no meeting identity. Any other address must
// parse as a meeting of the policy's provider with the same kind and key, so the provider needs no
// comparison of its own, and a changed query on the same meeting is still allowed.
bool is_navigation_allowed(const context::ServiceSettings& settings, const MeetingIdentity& policy,
                           std::string_view url) {
  if (is_sign_in_page(settings, policy.provider, url)) return true;
  auto identity = parse_meeting_identity(settings, policy.provider, url);
  return identity && identity->kind == policy.kind && identity->key == policy.key;
}

bool is_target_url_disallowed(const context::ServiceSettings& settings, const MeetingIdentity& policy,
                              std::string_view url) {
  return url != "about:blank" && !is_navigation_allowed(settings, policy, url);
}

bool is_meeting_host(const context::ServiceSettings& settings, MeetingProvider provider, std::string_view host) {
  switch (provider) {
    case MeetingProvider::GoogleMeet:
      return is_setting(settings.google_meet_host, host);
    case MeetingProvider::Zoom:
      return is_zoom_meeting_host(settings, host);
    case MeetingProvider::Teams:
      return is_setting(settings.teams_work_host, host) || is_setting(settings.teams_personal_host, host);
  }
  return false;
}

bool is_meeting_path(MeetingProvider provider, std::string_view path) {
  switch (provider) {
    case MeetingProvider::GoogleMeet:
      return parse_google_meet_path(path);
    case MeetingProvider::Zoom:
      return has_prefix_and_more(path, "/j/") || has_prefix_and_more(path, "/wc/") ||
             has_prefix_and_more(path, "/my/");
    case MeetingProvider::Teams:
      return has_prefix_and_more(path, kTeamsMeetupJoin) || has_prefix_and_more(path, kTeamsMeet);
  }
  return false;
}

// The C1 controls are UTF-8 C2 80 to C2 9F.
bool has_control_character(std::string_view text) {
  if (!platform::is_valid_utf8(text)) return true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // The UTF-8 check above guarantees that a continuation byte of at least 0x80 follows C2, so
    // the upper bound is enough: C2 85 is refused, while C2 A0, the no-break space, passes.
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

bool has_control_percent_escape(std::string_view text) {
  // The bound keeps both characters after the "%" in range; a "%" with fewer than two characters
  // behind it is passed over.
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] != '%') continue;
    int value = -1;
    if (text[i + 1] == '+') {
      value = hex_value(text[i + 2]);
    } else if (hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      value = hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]);
    }
    // "%1F" gives 1 * 16 + 15 = 31 and is caught, "%20" gives 32 and is not. After "%+" the single
    // digit is at most 15, so any hex digit there is caught. A value still at -1 was no escape.
    if (value >= 0 && (value < 0x20 || value == 0x7F)) return true;
  }
  return false;
}

bool parse_google_meet_path(std::string_view path) {
  if (!path.starts_with('/')) return false;
  path.remove_prefix(1);
  if (path.ends_with('/')) path.remove_suffix(1);
  static constexpr std::array<std::size_t, 3> kPartLengths = {3, 4, 3};
  std::size_t start = 0;
  // In "abc-defg-hij" the parts start at 0, 4 and 9 and the last ends at 12, which must be the
  // whole length. Anything left over, such as a second trailing "/", fails there.
  for (std::size_t part = 0; part < kPartLengths.size(); ++part) {
    const std::size_t length = kPartLengths[part];
    if (path.size() < start + length) return false;
    for (std::size_t i = start; i < start + length; ++i) {
      if (!is_ascii_alphanumeric(path[i])) return false;
    }
    start += length;
    const bool last = part + 1 == kPartLengths.size();
    if (last) return start == path.size();
    if (start >= path.size() || path[start] != '-') return false;
    ++start;
  }
  return false;
}

std::optional<std::string_view> first_path_segment(std::string_view text) {
  // Without a "/" the whole text is the segment. The result is a view into the caller's text and
  // must not outlive it.
  const std::string_view segment = text.substr(0, std::min(text.find('/'), text.size()));
  if (segment.empty()) return std::nullopt;
  return segment;
}

bool matches_path_prefix(std::span<const std::string_view> prefixes, std::string_view path) {
  for (std::string_view prefix : prefixes) {
    // The prefix has to end at a segment border: "/sso" matches "/sso" and "/sso/x" but not
    // "/ssox".
    if (path == prefix || (path.starts_with(prefix) && path.size() > prefix.size() && path[prefix.size()] == '/')) {
      return true;
    }
  }
  return false;
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
