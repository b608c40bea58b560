/*
 * Runs probe_page against a fake DevTools server whose page gives a scripted answer, and checks
 * which answers become a PageObservation and which become an error code. The tables feed the local
 * probe() helper, which opens a fresh server and connection for each case, so no state passes from
 * one case to the next. The last test bypasses that helper because it needs an evaluation result
 * that carries no value.
 */
#include "local_meeting_bot_automation/worker/page_probe.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "local_meeting_bot_automation/testing/fake_page.hpp"
#include "local_meeting_bot_automation/testing/meeting_defaults.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

using nlohmann::json;
using testing::evaluated_value;
using testing::FakeDevtoolsServer;
using testing::FakePage;

using testing::kMeeting;
using testing::kSettings;
// The largest mask the probe may return, with bits 0 to 35 set. One more, 2^36, is the smallest
// value that the refusal table expects to be turned down.
constexpr std::uint64_t kAllBits = (std::uint64_t{1} << 36) - 1;

// Probes a fake page whose probe answers `answer`, in a session started for `meeting_url`.
std::expected<PageObservation, AutomationErrorCode> probe(json answer, std::string meeting_url = kMeeting,
                                                          MeetingProvider provider = MeetingProvider::GoogleMeet) {
  FakePage page;
  page.evaluation = evaluated_value(std::move(answer));
  FakeDevtoolsServer server(testing::fake_page(std::move(page)));
  // The connection's own policy comes from a valid link; the probe builds its own from the session's.
  auto connection =
      connect_devtools(server.endpoint(), kSettings, MeetingProvider::GoogleMeet, kMeeting, platform::system_clock());
  // A failed connection is recorded here as a test failure, and the ChannelBroken returned next
  // matches no code the tables expect, so it can't pass for a refusal.
  EXPECT_TRUE(connection.has_value());
  if (!connection) return std::unexpected(AutomationErrorCode::ChannelBroken);
  auto result = probe_page(*connection, kSettings, provider, meeting_url, "probe()");
  // Assigning the error destroys the held connection, so the client side is gone before the wait
  // for the server's scripts. The result was taken beforehand because probe_page needs the
  // connection alive.
  connection = std::unexpected(AutomationErrorCode::ChannelBroken);
  EXPECT_TRUE(server.wait_until_scripts_end());
  // Holds for refused cases too: each call of this helper, even one with an unusable start link,
  // must have sent exactly one evaluation to the page.
  EXPECT_EQ(server.received("Runtime.evaluate").size(), 1u);
  return result;
}

// The fields are json rather than typed values so that a case can pass a wrong type, such as 5 for
// the address or 1.5 for the variant.
json answer(json variant, json bits, json href = kMeeting) {
  return {{"variant", std::move(variant)}, {"bits", std::move(bits)}, {"href", std::move(href)}};
}

// Accepted answers cover both ends of the mask, 0 and kAllBits, and addresses that differ from the
// start link: a sign-in host of the session's provider, or the meeting link with a query added.
TEST(ProbePage, AnswersAreTurnedIntoObservationsWithTheSessionsProvider) {
  struct Case {
    json answer;
    MeetingProvider provider;
    std::string meeting_url;
    PageObservation expected;
  };
  constexpr auto meet = MeetingProvider::GoogleMeet;
  constexpr auto teams = MeetingProvider::Teams;
  const std::string teams_url = "https://teams.microsoft.com/meet/12345";
  const std::vector<Case> cases = {
      {answer(0, 0), meet, kMeeting, {0, PageVariant::none, meet}},
      {answer(1, 0b100011), meet, kMeeting, {0b100011, PageVariant::consumer, meet}},
      {answer(2, kAllBits), meet, kMeeting, {kAllBits, PageVariant::workspace, meet}},
      // A variant of another provider is the page's word; the provider stays the session's.
      {answer(4, 1), meet, kMeeting, {1, PageVariant::web_v2, meet}},
      {answer(5, 1 << 16, "https://accounts.google.com/signin"), meet, kMeeting,
       {1 << 16, PageVariant::google_sign_in, meet}},
      {answer(7, 0, "https://login.microsoftonline.com/x"), teams, teams_url,
       {0, PageVariant::microsoft_sign_in, teams}},
      {answer(4, 1 << 22, teams_url + "?p=1"), teams, teams_url, {1 << 22, PageVariant::web_v2, teams}},
  };
  for (const auto& [given, provider, meeting_url, expected] : cases) {
    SCOPED_TRACE(given.dump());
    auto observation = probe(given, meeting_url, provider);
    // ASSERT leaves the whole test at the first refused case, since reading the observation of an
    // error would be undefined.
    ASSERT_TRUE(observation.has_value()) << static_cast<int>(observation.error());
    EXPECT_EQ(*observation, expected);
  }
}

// An unusable address gives PolicyViolation, except about:blank, which gives UnsupportedPage like
// a bad variant or mask. Answer (9, 1, 5) has both a bad variant and a bad address, and its
// PolicyViolation shows which check comes first.
TEST(ProbePage, RefusalsInTheirOrder) {
  struct Case {
    std::string name;
    json answer;
    AutomationErrorCode code;
  };
  json no_href = {{"variant", 1}, {"bits", 1}};
  const std::vector<Case> cases = {
      {"href missing", no_href, AutomationErrorCode::PolicyViolation},
      {"href not text", answer(1, 1, 5), AutomationErrorCode::PolicyViolation},
      {"href of 2049 bytes", answer(1, 1, std::string(kMeeting) + "?" + std::string(2048 - 36, 'q')),
       AutomationErrorCode::PolicyViolation},
      {"off-policy href", answer(1, 1, "https://meet.google.com/zzz-zzzz-zzz"), AutomationErrorCode::PolicyViolation},
      {"foreign host", answer(0, 0, "https://evil.example/abc-defg-hij"), AutomationErrorCode::PolicyViolation},
      {"about:blank", answer(1, 1, "about:blank"), AutomationErrorCode::UnsupportedPage},
      // The address is checked before the variant and the bits.
      {"about:blank with a bad variant", answer(9, 1, "about:blank"), AutomationErrorCode::UnsupportedPage},
      {"bad href before a bad variant", answer(9, 1, 5), AutomationErrorCode::PolicyViolation},
      {"variant 8", answer(8, 0), AutomationErrorCode::UnsupportedPage},
      {"variant negative", answer(-1, 0), AutomationErrorCode::UnsupportedPage},
      {"variant fractional", answer(1.5, 0), AutomationErrorCode::UnsupportedPage},
      {"variant text", answer("1", 0), AutomationErrorCode::UnsupportedPage},
      {"variant missing", {{"bits", 0}, {"href", kMeeting}}, AutomationErrorCode::UnsupportedPage},
      {"bits 2^36", answer(1, kAllBits + 1), AutomationErrorCode::UnsupportedPage},
      {"bits negative", answer(1, -1), AutomationErrorCode::UnsupportedPage},
      {"bits missing", {{"variant", 1}, {"href", kMeeting}}, AutomationErrorCode::UnsupportedPage},
      {"answer not an object", json::array({1, 0, kMeeting}), AutomationErrorCode::PolicyViolation},
  };
  for (const auto& [name, given, code] : cases) {
    SCOPED_TRACE(name);
    auto observation = probe(given);
    ASSERT_FALSE(observation.has_value());
    EXPECT_EQ(observation.error(), code);
  }
  // The accepted side of the length limit: 36 bytes of link, 1 for the question mark and 2011
  // letters make 2048. The table's case has one letter more, 2049, and is refused.
  auto longest = probe(answer(1, 1, std::string(kMeeting) + "?" + std::string(2048 - 37, 'q')));
  EXPECT_TRUE(longest.has_value());
}

// The answer's own address is the valid kMeeting, so only the session's start link can cause the
// refusal, and it gets a code of its own rather than PolicyViolation.
TEST(ProbePage, AStartLinkTheRuleRefusesIsAnInvalidMeetingUrl) {
  for (const char* url : {"https://meet.google.com/not-a-code", "http://meet.google.com/abc-defg-hij", ""}) {
    SCOPED_TRACE(url);
    auto observation = probe(answer(1, 1), url);
    ASSERT_FALSE(observation.has_value());
    EXPECT_EQ(observation.error(), AutomationErrorCode::InvalidMeetingUrl);
  }
}

TEST(ProbePage, AnEvaluationFailureIsReturnedAsItIs) {
  FakePage page;
  // A result of type undefined has no value to read. The expected code is UnsupportedPage, whereas
  // an answer that arrives without an address gives PolicyViolation, so the two failures stay
  // distinct.
  page.evaluation = {{"result", {{"type", "undefined"}}}};
  FakeDevtoolsServer server(testing::fake_page(page));
  auto connection =
      connect_devtools(server.endpoint(), kSettings, MeetingProvider::GoogleMeet, kMeeting, platform::system_clock());
  ASSERT_TRUE(connection.has_value());
  auto observation = probe_page(*connection, kSettings, MeetingProvider::GoogleMeet, kMeeting, "undefined");
  ASSERT_FALSE(observation.has_value());
  EXPECT_EQ(observation.error(), AutomationErrorCode::UnsupportedPage);
}

}  // namespace
}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
