#include "meeting_bot/meeting_url_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "local_meeting_bot_automation/protocol/meeting_url_rule.hpp"
#include "support/file_tree.hpp"
#include "support/service_hosts.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

using test_support::default_and_test_hosts;
using test_support::with_hosts;

constexpr auto kZoom = MeetingBotService::Zoom;
constexpr auto kMeet = MeetingBotService::GoogleMeet;
constexpr auto kTeams = MeetingBotService::Teams;

bool accepted(const context::ServiceSettings& settings, MeetingBotService service, std::string_view url) {
  auto verdict = is_meeting_url_for_service(settings, service, url);
  if (!verdict) {
    EXPECT_EQ(verdict.error().code, "invalid_meeting_url");
  }
  return verdict.has_value();
}

TEST(MeetingUrlRules, AcceptAMeetingLinkAsABrowserReadsIt) {
  struct Case {
    MeetingBotService service;
    std::string_view url;  // hosts as placeholders, see `with_hosts`
    bool valid;
  };
  const Case cases[] = {
      // raw text checks before the parser
      {kZoom, "", false},
      {kZoom, "https://{zoom}/j/1?x=%0A", false},
      {kZoom, "https://{zoom}/j/1?x=%0a", false},
      {kZoom, "https://{zoom}/j/1?x=%7F", false},
      {kZoom, "https://{zoom}/j/1?x=%7f", false},
      {kZoom, "https://{zoom}/j/1?x=%+A", false},
      {kZoom, "https://{zoom}/j/1?x=%20", true},
      {kZoom, "https://{zoom}/j/1?x=%3a", true},
      {kZoom, "https://{zoom}/j/1?x=%zz", true},
      {kZoom, "https://{zoom}/j/1?x=% 1", true},
      {kZoom, "https://{zoom}/j/1?x=%-1", true},
      {kZoom, "https://{zoom}/j/1?x=%0x", true},
      {kZoom, "https://{zoom}/j/1?x=%", true},
      {kZoom, "https://{zoom}/j/1\x01", false},
      {kZoom, "https://{zoom}/j/1\xc2\x9f", false},
      {kZoom, "https://{zoom}/j/1?\xff", false},
      // scheme, port, credentials and fragment after the parser
      {kZoom, "http://{zoom}/j/1", false},
      {kZoom, "HTTPS://{zoom}/j/1", true},
      {kZoom, "wss://{zoom}/j/1", false},
      {kZoom, "zoommtg://{zoom}/j/1", false},
      {kZoom, "//{zoom}/j/1", false},
      {kZoom, "{zoom}/j/1", false},
      {kZoom, "https://{zoom}:443/j/1", true},
      {kZoom, "https://{zoom}:0443/j/1", true},
      {kZoom, "https://{zoom}:/j/1", true},
      {kZoom, "https://{zoom}:8443/j/1", false},
      {kZoom, "https://{zoom}:80/j/1", false},
      {kZoom, "https://{zoom}:99999/j/1", false},
      {kZoom, "https://user@{zoom}/j/1", false},
      {kZoom, "https://:pw@{zoom}/j/1", false},
      {kZoom, "https://{zoom}/j/1#", false},
      {kZoom, "https://{zoom}/j/1#x", false},
      // a space is the parser's to read
      {kZoom, " https://{zoom}/j/1 ", true},
      {kZoom, "https://{zoom}/j/1 2", true},
      {kZoom, "https://{zoom} /j/1", false},
      {kZoom, "https://{zoom}/j/\t1", false},  // a control character, though the parser would drop it
      // hosts
      {kZoom, "https://a.{zoom}/j/1", true},
      {kZoom, "https://a.b.{zoom}/j/1", true},
      {kZoom, "https://A.{zoom}/j/1", true},
      {kZoom, "https://x{zoom}/j/1", false},
      {kZoom, "https://.{zoom}/j/1", false},
      {kZoom, "https://{zoom}.evil.example/j/1", false},
      {kZoom, "https://{zoom}./j/1", false},
      {kZoom, "https://{meet}/j/1", false},
      {kMeet, "https://{meet}/abc-defg-hij", true},
      {kMeet, "https://a.{meet}/abc-defg-hij", false},
      {kTeams, "https://{teams}/meet/1", true},
      {kTeams, "https://{teamslive}/meet/1", true},
      {kTeams, "https://a.{teams}/meet/1", false},
      // paths
      {kZoom, "https://{zoom}/j/", false},
      {kZoom, "https://{zoom}/j//1", false},
      {kZoom, "https://{zoom}/wc/123/join", true},
      {kZoom, "https://{zoom}/my/alice", true},
      {kZoom, "https://{zoom}/s/1", false},
      {kZoom, "https://{zoom}/j/1/../..", false},
      {kZoom, "https://{zoom}/x/../j/1", true},
      {kZoom, "https://{zoom}/j/%2e%2e/x", false},
      {kZoom, "https://{zoom}/j/%2E/1", true},
      {kMeet, "https://{meet}/abc-defg-hij/", true},
      {kMeet, "https://{meet}/abc-defg-hij?authuser=0", true},
      {kMeet, "https://{meet}/ABC-DEFG-HIJ", true},
      {kMeet, "https://{meet}/abc-defg-hij//", false},
      {kMeet, "https://{meet}/abc-def-ghij", false},
      {kMeet, "https://{meet}/ab_-defg-hij", false},
      {kMeet, "https://{meet}/abc-defg-hij#", false},
      {kTeams, "https://{teams}/meet/", false},
      {kTeams, "https://{teams}/l/meetup-join/", false},
      {kTeams, "https://{teams}/l/meetup-join/19%3ameeting_abc%40thread.v2/0?context=%7b%7d", true},
      {kTeams, "https://{teams}/meet//1", false},
  };
  for (const auto& [name, settings] : default_and_test_hosts()) {
    for (const auto& c : cases) {
      const auto url = *with_hosts(c.url, settings);
      EXPECT_EQ(accepted(settings, c.service, url), c.valid) << name << ": " << url;
    }
    std::string url = "https://" + *settings.zoom_host + "/j/1?x=";
    url.resize(2048, 'a');
    EXPECT_TRUE(accepted(settings, kZoom, url)) << name;
    url += 'a';
    EXPECT_FALSE(accepted(settings, kZoom, url)) << name;
  }
}

TEST(MeetingUrlRules, ReadOddlyWrittenDefaultHostsAsABrowserDoes) {
  const context::ServiceSettings settings;
  struct Case {
    MeetingBotService service;
    std::string_view url;
    bool valid;
  };
  const Case cases[] = {
      {kZoom, " https:zoo%6D.us\\j\\1/../2 ", true},
      {kZoom, "https://ｚｏｏｍ.us/j/1", true},
      {kZoom, "https://ZOOM.US/j/1", true},
      {kZoom, "https://ab--c.zoom.us/j/1", true},
      {kZoom, "https://-a.zoom.us/j/1", true},
      {kZoom, "https://☃.zoom.us/j/1", true},
      {kZoom, "https://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.zoom.us/j/1", true},
      {kZoom, "https://zoom.us/j/%2e%2e/x", false},
      {kZoom, "https:\\\\zoom.us\\j\\1", true},
      {kZoom, "https:///zoom.us/j/1", true},
      {kZoom, "https://zoom.u%73/j/1", true},
      {kZoom, "https://zoom%2Eus/j/1", true},
      {kZoom, "https://zo\nom.us/j/1", false},
      {kZoom, "https://a@b@zoom.us/j/1", false},
      {kZoom, "https://[::1]/j/1", false},
      {kZoom, "https://0x7f.1/j/1", false},
      {kMeet, "HTTPS://MEET.GOOGLE.COM/ABC-DEFG-HIJ", true},
      {kMeet, "https://meet.google.com/abc-defg-hij#", false},
      {kMeet, "https://meet.google.com./abc-defg-hij", false},
      {kTeams, "https://TEAMS.microsoft.com/meet/1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(accepted(settings, c.service, c.url), c.valid) << c.url;
}

TEST(MeetingUrlRules, TakeTheirHostsFromTheSettingsFile) {
  test_support::TempFolder temp;
  const auto file = temp.path() / "service-settings.json";
  const std::string_view default_link = "https://meet.google.com/abc-defg-hij";
  const std::string_view test_link = "https://meet.vornai.localhost/abc-defg-hij";
  using local_meeting_bot_automation::MeetingProvider;
  using local_meeting_bot_automation::validate_meeting_url;

  auto no_file = context::read_service_settings(file);
  ASSERT_TRUE(no_file);
  EXPECT_TRUE(accepted(*no_file, kMeet, default_link));
  EXPECT_TRUE(validate_meeting_url(*no_file, MeetingProvider::GoogleMeet, default_link));

  test_support::make_file(file, std::string(test_support::kTestServiceSettingsFile));
  auto test_file = context::read_service_settings(file);
  ASSERT_TRUE(test_file);
  EXPECT_TRUE(accepted(*test_file, kMeet, test_link));
  EXPECT_TRUE(validate_meeting_url(*test_file, MeetingProvider::GoogleMeet, test_link));
  EXPECT_FALSE(accepted(*test_file, kMeet, default_link));
  EXPECT_FALSE(validate_meeting_url(*test_file, MeetingProvider::GoogleMeet, default_link));

  // What the program runs with after refusing a file: no link of any host passes either rule.
  const std::pair<MeetingBotService, std::string_view> links[] = {
      {kMeet, default_link}, {kMeet, test_link}, {kZoom, "https://zoom.us/j/1"}, {kZoom, "https://a./j/1"},
      {kTeams, "https://teams.microsoft.com/meet/1"}, {kTeams, "https://teamslive.vornai.localhost/meet/1"},
  };
  for (const auto& invalid : test_support::kInvalidServiceSettingsFiles) {
    test_support::make_file(file, std::string(invalid.text));
    const auto settings = context::read_service_settings(file).value_or(context::ServiceSettings::closed());
    for (const auto& [service, link] : links) {
      EXPECT_FALSE(accepted(settings, service, link)) << invalid.text << " " << link;
      EXPECT_FALSE(validate_meeting_url(settings, meeting_provider_of(service), link)) << invalid.text << " " << link;
    }
  }
}

TEST(MeetingUrlRules, HostAndPathChecksTakeTheReadParts) {
  const context::ServiceSettings settings;
  EXPECT_FALSE(is_meeting_host_for_service(settings, kZoom, std::nullopt));
  EXPECT_TRUE(is_meeting_host_for_service(settings, kZoom, "zoom.us"));
  EXPECT_FALSE(is_meeting_host_for_service(settings, kZoom, ".zoom.us"));
  EXPECT_TRUE(is_meeting_host_for_service(settings, kZoom, "a.zoom.us"));
  EXPECT_FALSE(is_meeting_host_for_service(settings, kZoom, "azoom.us"));
  EXPECT_TRUE(is_meeting_path_for_service(kTeams, "/l/meetup-join/x"));
  EXPECT_FALSE(is_meeting_path_for_service(kTeams, "/l/meetup-join/"));
  EXPECT_TRUE(is_meeting_path_for_service(kMeet, "/abc-defg-hij/"));
  EXPECT_FALSE(is_meeting_path_for_service(kMeet, "abc-defg-hij"));
}

}  // namespace
}  // namespace vornai_vizez_desktop::meeting_bot
