#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "context/service_settings.hpp"
#include "local_meeting_bot_automation/protocol/automation_error_code.hpp"
#include "local_meeting_bot_automation/protocol/meeting_provider.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// The worker's own meeting link rule and the navigation policy of the bot's browser. They read the text exactly as
// given: nothing is decoded, normalised or resolved, so a link that a browser would read differently never passes.

enum class MeetingIdentityKind : std::uint8_t {
  GoogleMeetCode = 1,
  ZoomMeetingId = 2,
  ZoomPersonalLink = 3,
  TeamsMeeting = 4,
};

// What names one meeting; the navigation policy of one worker session. The key is compared byte for byte.
struct MeetingIdentity {
  MeetingProvider provider = MeetingProvider::GoogleMeet;
  MeetingIdentityKind kind = MeetingIdentityKind::GoogleMeetCode;
  std::string key;
  friend bool operator==(const MeetingIdentity&, const MeetingIdentity&) = default;
};

inline constexpr std::size_t kMaxMeetingUrlBytes = 2048;

std::expected<void, AutomationErrorCode> validate_meeting_url(const context::ServiceSettings& settings,
                                                              MeetingProvider provider, std::string_view url);

// Exactly the links `validate_meeting_url` accepts whose key can be taken.
std::expected<MeetingIdentity, AutomationErrorCode> parse_meeting_identity(const context::ServiceSettings& settings,
                                                                           MeetingProvider provider,
                                                                           std::string_view url);

// The policy's own meeting, or a sign-in page of its provider.
bool is_navigation_allowed(const context::ServiceSettings& settings, const MeetingIdentity& policy,
                           std::string_view url);

// False for exactly "about:blank" (a new target's first address), else the negation of `is_navigation_allowed`.
bool is_target_url_disallowed(const context::ServiceSettings& settings, const MeetingIdentity& policy,
                              std::string_view url);

// The host and path forms of a provider's meeting links, hosts compared exactly. The session side's rule applies
// the same forms to the parts a browser reads.
bool is_meeting_host(const context::ServiceSettings& settings, MeetingProvider provider, std::string_view host);
bool is_meeting_path(MeetingProvider provider, std::string_view path);

// A character below U+0020 or from U+007F to U+009F, or invalid UTF-8.
bool has_control_character(std::string_view text);

// True at a "%" followed by two hex digits (either case), or by "+" and one hex digit, of a value below 0x20 or 0x7F.
bool has_control_percent_escape(std::string_view text);

// "/" and a code of 3, 4 and 3 ASCII letters or digits joined by "-", with at most one trailing "/".
bool parse_google_meet_path(std::string_view path);

// The text up to its first "/"; nothing when that is empty.
std::optional<std::string_view> first_path_segment(std::string_view text);

// The path equals a prefix or continues one with "/".
bool matches_path_prefix(std::span<const std::string_view> prefixes, std::string_view path);

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
