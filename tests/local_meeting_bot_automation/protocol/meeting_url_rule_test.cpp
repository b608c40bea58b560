/*
 * These tests check which links count as meeting links, which meeting a link names, and where a
 * page may go from there. Most tables write hosts as placeholders such as {zoom}; `with_hosts`
 * fills them from a settings object, so the same rows run under the default and the test host set.
 * The rules build on one another: `validate_meeting_url` judges the text, `parse_meeting_identity`
 * extracts a kind and key, and the navigation functions compare that identity with a later URL.
 * The last test calls the small text helpers directly, without any settings.
 */
#include "local_meeting_bot_automation/protocol/meeting_url_rule.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string>
#include <string_view>

#include "support/service_hosts.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

using test_support::default_and_test_hosts;
using test_support::with_hosts;

constexpr auto kMeet = MeetingProvider::GoogleMeet;
constexpr auto kZoom = MeetingProvider::Zoom;
constexpr auto kTeams = MeetingProvider::Teams;

// One row of the validity table. The provider is the one the link is checked against, which need
// not be the one its host belongs to; the rows at the end of the table mix the two on purpose.
struct UrlCase {
  MeetingProvider provider;
  std::string_view url;  // hosts as placeholders, see `with_hosts`
  bool valid;
};

// A URL of exactly `size` bytes on the Zoom host, padded in its query.
std::string zoom_url_of_size(const context::ServiceSettings& settings, std::size_t size) {
  // The settings must have a Zoom host, since the optional is dereferenced unchecked. The prefix
  // is already a valid link, so length is the one thing that can make the result fail.
  std::string url = "https://" + *settings.zoom_host + "/j/1?x=";
  // `resize` pads, but would also cut the link if `size` were below the prefix length. With a
  // seven-byte host the prefix takes 8 + 7 + 7 = 22 bytes, so a size of 2,048 adds 2,026 letters.
  url.resize(size, 'a');
  return url;
}

std::string upper_case(std::string text) {
  // The cast to unsigned char is needed because `std::toupper` has undefined behaviour for
  // negative values, which a plain char can hold for non-ASCII bytes.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(MeetingUrlRule, AcceptsOnlyTheStrictTextualFormOfEachProvider) {
  // Escapes are judged by value: %1F is 31 and %7F is 127, both control characters, while %20 is
  // 32 and passes. A plus sign counts as part of the number, so "%+A" reads as 10 and is refused,
  // but "%+G" is no number and passes. Raw text follows the same line: the bytes c2 85 encode the
  // control character U+0085 and fail, c2 a0 encode U+00A0 and pass, and a lone ff is not UTF-8.
  const UrlCase cases[] = {
      // scheme, characters and escapes
      {kZoom, "https://{zoom}/j/123", true},
      {kZoom, "", false},
      {kZoom, "http://{zoom}/j/123", false},
      {kZoom, "HTTPS://{zoom}/j/123", false},
      {kZoom, "Https://{zoom}/j/123", false},
      {kZoom, "https:/{zoom}/j/123", false},
      {kZoom, "https://user@{zoom}/j/123", false},
      {kZoom, "https://user:pw@{zoom}/j/123", false},
      {kZoom, "https://{zoom}:8443/j/123", false},
      {kZoom, "https://{zoom}:/j/123", false},
      {kZoom, "https://{zoom}:443/j/123", true},
      {kZoom, "https://{zoom}:443:443/j/123", false},
      {kZoom, "https://{zoom}/j/123#", false},
      {kZoom, "https://{zoom}/j/123#frag", false},
      {kZoom, "https://{zoom}\\j\\123", false},
      {kZoom, "https://{zoom}/j/123?x=a\\b", false},
      {kZoom, "https://{zoom}/j/123 ", false},
      {kZoom, " https://{zoom}/j/123", false},
      {kZoom, "https://{zoom}/j/1\t23", false},
      {kZoom, "https://{zoom}/j/123\n", false},
      {kZoom, "https://{zoom}/j/123\x7f", false},
      {kZoom, "https://{zoom}/j/123\xc2\x85", false},
      {kZoom, "https://{zoom}/j/123\xc2\xa0", true},
      {kZoom, "https://{zoom}/j/123?x=\xff", false},
      {kZoom, "https://{zoom}/j/123?x=\"", false},
      {kZoom, "https://{zoom}/j/123?x=<", false},
      {kZoom, "https://{zoom}/j/123?x=>", false},
      {kZoom, "https://{zoom}/j/123?x=%0A", false},
      {kZoom, "https://{zoom}/j/123?x=%0a", false},
      {kZoom, "https://{zoom}/j/123?x=%00", false},
      {kZoom, "https://{zoom}/j/123?x=%1F", false},
      {kZoom, "https://{zoom}/j/123?x=%7f", false},
      {kZoom, "https://{zoom}/j/123?x=%7F", false},
      {kZoom, "https://{zoom}/j/123?x=%+A", false},
      {kZoom, "https://{zoom}/j/123?x=%+0", false},
      {kZoom, "https://{zoom}/j/123?x=%%0A", false},
      {kZoom, "https://{zoom}/j/123?x=%20", true},
      {kZoom, "https://{zoom}/j/123?x=%3A", true},
      {kZoom, "https://{zoom}/j/123?x=%7E", true},
      {kZoom, "https://{zoom}/j/123?x=%80", true},
      {kZoom, "https://{zoom}/j/123?x=%GA", true},
      {kZoom, "https://{zoom}/j/123?x=%-A", true},
      {kZoom, "https://{zoom}/j/123?x=%+G", true},
      {kZoom, "https://{zoom}/j/123?x=%0", true},
      {kZoom, "https://{zoom}/j/123?x=%", true},
      {kZoom, "https://{zoom}/j/%31%32", true},
      // hosts
      // Only the configured part is compared; a subdomain in upper case is still a subdomain.
      {kZoom, "https://ZOOM.{zoom}/j/123", true},
      {kZoom, "https://a.{zoom}/j/123", true},
      {kZoom, "https://a.b-c.{zoom}/j/123", true},
      {kZoom, "https://.{zoom}/j/123", false},
      {kZoom, "https://a..{zoom}/j/123", false},
      {kZoom, "https://{zoom}./j/123", false},
      {kZoom, "https://x{zoom}/j/123", false},
      {kZoom, "https://{zoom}.evil.example/j/123", false},
      {kZoom, "https://a_b.{zoom}/j/123", false},
      {kZoom, "https://ä.{zoom}/j/123", false},
      {kZoom, "https://%61.{zoom}/j/123", false},
      {kZoom, "https:///j/123", false},
      {kZoom, "https://:443/j/123", false},
      {kZoom, "https://{zoom}", false},
      {kZoom, "https://{zoom}?/j/123", false},
      // Zoom paths
      {kZoom, "https://{zoom}/j/", false},
      {kZoom, "https://{zoom}/j//123", false},
      {kZoom, "https://{zoom}/j", false},
      {kZoom, "https://{zoom}/s/123", false},
      {kZoom, "https://{zoom}/J/123", false},
      {kZoom, "https://{zoom}/j/123?x=1", true},
      {kZoom, "https://{zoom}/wc/123/join", true},
      {kZoom, "https://{zoom}/wc/join/", true},
      {kZoom, "https://{zoom}/wc/", false},
      {kZoom, "https://{zoom}/my/alice", true},
      {kZoom, "https://{zoom}/my/", false},
      // Google Meet paths
      {kMeet, "https://{meet}/abc-defg-hij", true},
      {kMeet, "https://{meet}/abc-defg-hij/", true},
      {kMeet, "https://{meet}/abc-defg-hij?authuser=1", true},
      {kMeet, "https://{meet}/ABC-dEfG-h1j", true},
      {kMeet, "https://{meet}/abc-defg-hij//", false},
      {kMeet, "https://{meet}//abc-defg-hij", false},
      {kMeet, "https://{meet}/abcdefghij", false},
      {kMeet, "https://{meet}/abc-defg-hij-klm", false},
      {kMeet, "https://{meet}/abc-def-ghij", false},
      {kMeet, "https://{meet}/ab_-defg-hij", false},
      {kMeet, "https://{meet}/", false},
      {kMeet, "https://{meet}", false},
      {kMeet, "https://a.{meet}/abc-defg-hij", false},
      {kMeet, "https://{accounts}/abc-defg-hij", false},
      // Teams paths and hosts
      {kTeams, "https://{teams}/l/meetup-join/19%3ameeting_x%40thread.v2/0?context=%7b%7d", true},
      {kTeams, "https://{teamslive}/meet/123456?p=abc", true},
      {kTeams, "https://{teams}/meet/123", true},
      {kTeams, "https://{teams}/meet/", false},
      {kTeams, "https://{teams}/meet//1", false},
      {kTeams, "https://{teams}/l/meetup-join/", false},
      {kTeams, "https://{teams}/l/meetup-join//x", false},
      {kTeams, "https://{teams}/l/meetup-joinx", false},
      {kTeams, "https://a.{teams}/meet/1", false},
      {kTeams, "https://{login}/meet/1", false},
      // a link of one provider under another
      {kMeet, "https://{zoom}/j/123", false},
      {kTeams, "https://{zoom}/j/123", false},
      {kZoom, "https://{meet}/abc-defg-hij", false},
  };
  for (const auto& [name, settings] : default_and_test_hosts()) {
    for (const auto& c : cases) {
      auto url = with_hosts(c.url, settings);
      // Filling the placeholders fails if the settings lack a host, and this assertion then ends
      // the whole test. Rows here may therefore use only hosts that both sets define, unlike the
      // navigation table, which skips such rows.
      ASSERT_TRUE(url);
      EXPECT_EQ(validate_meeting_url(settings, c.provider, *url).has_value(), c.valid) << name << ": " << *url;
    }
    // Host comparison is case-sensitive. The loop holds pointers to optionals, hence the double
    // dereference below. For the provider that owns the host, the path is right as well, so letter
    // case alone causes the refusal.
    for (const auto* host : {&settings.zoom_host, &settings.google_meet_host, &settings.teams_work_host}) {
      const std::string upper = "https://" + upper_case(**host);
      EXPECT_FALSE(validate_meeting_url(settings, kZoom, upper + "/j/123")) << upper;
      EXPECT_FALSE(validate_meeting_url(settings, kMeet, upper + "/abc-defg-hij")) << upper;
      EXPECT_FALSE(validate_meeting_url(settings, kTeams, upper + "/meet/1")) << upper;
    }
    // The length limit is inclusive: 2,048 bytes pass and 2,049 fail.
    EXPECT_TRUE(validate_meeting_url(settings, kZoom, zoom_url_of_size(settings, 2048))) << name;
    EXPECT_FALSE(validate_meeting_url(settings, kZoom, zoom_url_of_size(settings, 2049))) << name;
  }
}

// Closed settings match no host, so even well-formed links on the public service hosts are
// refused. The host "a." is included because it would pass as a subdomain of an empty host name.
TEST(MeetingUrlRule, RefusesEveryLinkUnderClosedSettings) {
  const auto closed = context::ServiceSettings::closed();
  // Deducing `std::pair` from a string literal decays it to a pointer, so the four pairs share one
  // type and can stand in a single braced list, although the literals differ in length.
  for (const auto& [provider, url] : {std::pair{kMeet, "https://meet.google.com/abc-defg-hij"},
                                      std::pair{kZoom, "https://zoom.us/j/1"}, std::pair{kZoom, "https://a./j/1"},
                                      std::pair{kTeams, "https://teams.microsoft.com/meet/1"}}) {
    EXPECT_FALSE(validate_meeting_url(closed, provider, url)) << url;
  }
}

// An identity is the provider, a kind and a key taken from one path segment. Different link forms
// can give the same identity, which is what later lets a page move between them.
TEST(MeetingIdentity, NamesTheMeetingOfEachLinkForm) {
  struct Case {
    MeetingProvider provider;
    std::string_view url;
    MeetingIdentityKind kind;
    std::string_view key;  // empty: no identity
  };
  // Keys are raw text: Meet codes keep their letter case and Teams keys keep their percent
  // escapes. Zoom's "/wc/" form has a special case: in "/wc/join/123" the key is the segment after
  // "join", but in "/wc/join" with nothing behind it "join" itself is the key. "/wc/join/" has no
  // key although the validity table accepts it, so a valid link does not always have an identity.
  const Case cases[] = {
      {kMeet, "https://{meet}/abc-defg-hij", MeetingIdentityKind::GoogleMeetCode, "abc-defg-hij"},
      {kMeet, "https://{meet}/AbC-defg-hij/?x=1", MeetingIdentityKind::GoogleMeetCode, "AbC-defg-hij"},
      {kZoom, "https://{zoom}/j/123?x=1", MeetingIdentityKind::ZoomMeetingId, "123"},
      {kZoom, "https://{zoom}/j/123/extra", MeetingIdentityKind::ZoomMeetingId, "123"},
      {kZoom, "https://a.{zoom}:443/wc/123/join", MeetingIdentityKind::ZoomMeetingId, "123"},
      {kZoom, "https://{zoom}/wc/join/123", MeetingIdentityKind::ZoomMeetingId, "123"},
      {kZoom, "https://{zoom}/wc/join/123/x", MeetingIdentityKind::ZoomMeetingId, "123"},
      {kZoom, "https://{zoom}/wc/join", MeetingIdentityKind::ZoomMeetingId, "join"},
      {kZoom, "https://{zoom}/wc/joinx/1", MeetingIdentityKind::ZoomMeetingId, "joinx"},
      {kZoom, "https://{zoom}/wc/join/", MeetingIdentityKind::ZoomMeetingId, ""},
      {kZoom, "https://{zoom}/wc/join//1", MeetingIdentityKind::ZoomMeetingId, ""},
      {kZoom, "https://{zoom}/my/alice?pwd=1", MeetingIdentityKind::ZoomPersonalLink, "alice"},
      {kTeams, "https://{teams}/meet/42?p=x", MeetingIdentityKind::TeamsMeeting, "42"},
      {kTeams, "https://{teamslive}/meet/42/more", MeetingIdentityKind::TeamsMeeting, "42"},
      {kTeams, "https://{teams}/l/meetup-join/19%3ax%40thread.v2/0", MeetingIdentityKind::TeamsMeeting,
       "19%3ax%40thread.v2"},
      {kTeams, "https://{teams}/l/meetup-join/42", MeetingIdentityKind::TeamsMeeting, "42"},
  };
  for (const auto& [name, settings] : default_and_test_hosts()) {
    for (const auto& c : cases) {
      // The result is dereferenced unchecked, so a row with a host missing from either set would
      // be undefined behaviour here and not a plain test failure.
      const auto url = *with_hosts(c.url, settings);
      auto identity = parse_meeting_identity(settings, c.provider, url);
      // Rows without an identity must leave the loop here, before the code below dereferences the
      // result.
      if (c.key.empty()) {
        EXPECT_FALSE(identity) << name << ": " << url;
        continue;
      }
      ASSERT_TRUE(identity) << name << ": " << url;
      // The extra parentheses keep the commas inside the braces from being read as further macro
      // arguments.
      EXPECT_EQ(*identity, (MeetingIdentity{c.provider, c.kind, std::string(c.key)})) << name << ": " << url;
      // An identity implies a valid link under the same settings and provider. The converse does
      // not hold.
      EXPECT_TRUE(validate_meeting_url(settings, c.provider, url));
    }
    EXPECT_FALSE(parse_meeting_identity(settings, kZoom, "https://" + *settings.zoom_host + "/j/"));
  }
}

// A policy is the identity of the meeting that was joined. A URL passes if it names the same
// identity or is a sign-in page of that provider, and another provider's sign-in host does not
// count.
TEST(NavigationPolicy, AllowsTheSameMeetingAndTheProvidersSignInPagesOnly) {
  struct Case {
    // The link the policy is built from. It must yield an identity, and it is parsed with the same
    // provider as `url`.
    std::string_view policy_url;
    MeetingProvider provider;
    std::string_view url;
    bool allowed;
  };
  // The whole identity must match: "/my/123" has the key 123 but another kind, and 1234 is not
  // accepted for merely starting with 123. Sign-in pages follow a stricter host rule than meeting
  // links: ":443" and subdomains are refused. On the Zoom meeting host only certain first segments
  // count, in either letter case, so "/SSO/x" passes and "/signinx" does not; on the dedicated
  // sign-in hosts the path is free.
  const Case cases[] = {
      // the same meeting in its other forms
      {"https://{zoom}/j/123", kZoom, "https://{zoom}/j/123", true},
      {"https://{zoom}/j/123", kZoom, "https://{zoom}/wc/123/join?x=1", true},
      {"https://{zoom}/j/123", kZoom, "https://a.{zoom}/wc/join/123", true},
      {"https://{zoom}/j/123", kZoom, "https://{zoom}/j/124", false},
      {"https://{zoom}/j/123", kZoom, "https://{zoom}/my/123", false},
      {"https://{zoom}/j/123", kZoom, "https://{zoom}/j/1234", false},
      {"https://{zoom}/j/123", kZoom, "https://{zoom}/j/123#x", false},
      {"https://{meet}/abc-defg-hij", kMeet, "https://{meet}/abc-defg-hij/", true},
      {"https://{meet}/abc-defg-hij", kMeet, "https://{meet}/ABC-DEFG-HIJ", false},
      {"https://{teams}/meet/42", kTeams, "https://{teamslive}/l/meetup-join/42", true},
      {"https://{teams}/meet/42", kTeams, "https://{teams}/meet/43", false},
      // sign-in pages
      {"https://{meet}/abc-defg-hij", kMeet, "https://{accounts}/signin/v2?continue=x", true},
      {"https://{meet}/abc-defg-hij", kMeet, "https://{accounts}", true},
      {"https://{meet}/abc-defg-hij", kMeet, "https://{accounts}:443/signin", false},
      {"https://{meet}/abc-defg-hij", kMeet, "http://{accounts}/signin", false},
      {"https://{meet}/abc-defg-hij", kMeet, "https://{accounts}/signin#x", false},
      {"https://{meet}/abc-defg-hij", kMeet, "https://x@{accounts}/signin", false},
      {"https://{meet}/abc-defg-hij", kMeet, "https://{login}/", false},
      {"https://{zoom}/j/123", kZoom, "https://{zoom}/signin", true},
      {"https://{zoom}/j/123", kZoom, "https://{zoom}/SSO/x", true},
      {"https://{zoom}/j/123", kZoom, "https://{zoom}/OAuth/authorize?x=1", true},
      {"https://{zoom}/j/123", kZoom, "https://{zoom}/signin/", true},
      {"https://{zoom}/j/123", kZoom, "https://{zoom}/signinx", false},
      {"https://{zoom}/j/123", kZoom, "https://{zoom}/ssox/1", false},
      {"https://{zoom}/j/123", kZoom, "https://{zoom}", false},
      {"https://{zoom}/j/123", kZoom, "https://a.{zoom}/signin", false},
      {"https://{zoom}/j/123", kZoom, "https://{zoom}:443/signin", false},
      {"https://{zoom}/j/123", kZoom, "https://{accounts}/signin", false},
      {"https://{zoom}/j/123", kZoom, "https://{zoomsignin}/anything", true},
      {"https://{zoom}/j/123", kZoom, "https://{zoomsignin}:443/anything", false},
      {"https://{teams}/meet/42", kTeams, "https://{login}/common/oauth2", true},
      {"https://{teams}/meet/42", kTeams, "https://{loginlive}/login.srf", true},
      {"https://{teams}/meet/42", kTeams, "https://{loginlive}:443/login.srf", false},
      {"https://{teams}/meet/42", kTeams, "https://a.{login}/", false},
  };
  for (const auto& [name, settings] : default_and_test_hosts()) {
    for (const auto& c : cases) {
      auto url = with_hosts(c.url, settings);
      if (!url) continue;  // no Zoom sign-in host by default
      auto policy = parse_meeting_identity(settings, c.provider, *with_hosts(c.policy_url, settings));
      ASSERT_TRUE(policy) << c.policy_url;
      EXPECT_EQ(is_navigation_allowed(settings, *policy, *url), c.allowed) << name << ": " << *url;
      // On these rows the two functions are exact opposites. They part only for the blank page,
      // which the next test covers.
      EXPECT_EQ(is_target_url_disallowed(settings, *policy, *url), !c.allowed) << name << ": " << *url;
    }
  }
}

TEST(NavigationPolicy, TreatsOnlyTheExactBlankPageAsAHarmlessTarget) {
  const context::ServiceSettings settings;
  const MeetingIdentity policy{kZoom, MeetingIdentityKind::ZoomMeetingId, "123"};
  // The flag means disallowed here, the reverse of `allowed` in the table above. The blank page is
  // matched as a whole string, so a fragment, a query or upper case makes it an ordinary URL that
  // fails.
  const std::pair<std::string_view, bool> cases[] = {
      {"about:blank", false},     {"about:blank#x", true}, {"about:blank#", true},        {"ABOUT:BLANK", true},
      {"about:blank?x", true},    {"", true},              {"https://zoom.us/j/123", false},
      {"https://zoom.us/j/1", true},
  };
  for (const auto& [url, disallowed] : cases) EXPECT_EQ(is_target_url_disallowed(settings, policy, url), disallowed) << url;
  // The blank page is accepted as a target but not as a navigation, so neither function can be
  // replaced by negating the other.
  EXPECT_FALSE(is_navigation_allowed(settings, policy, "about:blank"));
}

TEST(MeetingUrlParts, ReadTheirTextAsTheRulesUseIt) {
  // The scan moves on one byte at a time: in "%%1F" the first percent sign starts no number, and
  // the second still gives 31, a control character. An escape cut short, such as "%0", is not one.
  // A plus sign is read as a sign, while a minus sign, a space or a tab makes the pair no number.
  const std::pair<std::string_view, bool> escapes[] = {
      {"", false},     {"%", false},    {"%0", false},   {"%0A", true},   {"x%0a", true},  {"%1f", true},
      {"%20", false},  {"%7F", true},   {"%7f", true},   {"%7E", false},  {"%+A", true},   {"%+f", true},
      {"%+G", false},  {"%++", false},  {"%-1", false},  {" %0", false},  {"%\t1", false}, {"%0x", false},
      {"%%1F", true},  {"%FF", false},  {"%\xc3\xa4", false},
  };
  for (const auto& [text, control] : escapes) EXPECT_EQ(has_control_percent_escape(text), control) << text;

  // The path must be a slash and groups of 3, 4 and 3 ASCII letters or digits joined by single
  // hyphens, with at most one slash at the end.
  const std::pair<std::string_view, bool> meet_paths[] = {
      {"/abc-defg-hij", true}, {"/abc-defg-hij/", true}, {"/abc-defg-hij//", false}, {"abc-defg-hij", false},
      {"/", false},            {"", false},              {"/a1c-D3fg-hij", true},    {"/abc-defg-hi", false},
      {"/abc-defg-hijk", false}, {"/abc--defg-hij", false}, {"/abc-defg-hij-", false}, {"/ab%-defg-hij", false},
  };
  for (const auto& [path, valid] : meet_paths) EXPECT_EQ(parse_google_meet_path(path), valid) << path;

  // The argument starts after the slash that opens the segment. An empty first segment gives no
  // value instead of an empty string, which is how doubled slashes such as "/j//123" come to be
  // refused.
  EXPECT_EQ(first_path_segment("123/join"), "123");
  EXPECT_EQ(first_path_segment("123"), "123");
  EXPECT_FALSE(first_path_segment("/123"));
  EXPECT_FALSE(first_path_segment(""));

  static constexpr std::array<std::string_view, 2> prefixes = {"/signin", "/sso"};
  // A prefix matches as the whole path or when a slash follows it, so "/signinx" fails. This
  // helper compares letter case exactly, so it does not by itself explain why the navigation table
  // accepts "/SSO/x".
  const std::pair<std::string_view, bool> prefix_paths[] = {
      {"/signin", true}, {"/signin/", true}, {"/sso/x/y", true}, {"/signinx", false}, {"/si", false}, {"", false},
      {"/SIGNIN", false},
  };
  for (const auto& [path, matches] : prefix_paths) EXPECT_EQ(matches_path_prefix(prefixes, path), matches) << path;
}

}  // namespace
}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
