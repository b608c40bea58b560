/*
 * Checks that the page scripts carry placeholders instead of host names, and that filling them
 * puts in the hosts of the given settings and no default ones. The embedded templates are searched
 * first, then the four filled scripts, and last a tiny template shows how a value is escaped.
 * hosts_of supplies the names to look for and count tells how often each occurs.
 */
#include "local_meeting_bot_automation/worker/page_scripts.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "local_meeting_bot_automation/page_scripts/page_scripts.hpp"
#include "support/service_hosts.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

const std::vector<std::pair<std::string, std::string_view>> kTemplates = {
    {"probe", kPageProbeTemplate},
    {"prejoin", kPrejoinScriptTemplate},
    {"join", kJoinScriptTemplate},
    {"leave", kLeaveScriptTemplate},
};

// Unset hosts are skipped, so a caller that resets one must check for its null separately.
std::vector<std::string> hosts_of(const context::ServiceSettings& settings) {
  std::vector<std::string> hosts;
  for (const auto* host : {&settings.google_meet_host, &settings.google_sign_in_host, &settings.zoom_host,
                           &settings.zoom_sign_in_host, &settings.teams_work_host, &settings.teams_personal_host,
                           &settings.microsoft_work_sign_in_host, &settings.microsoft_personal_sign_in_host})
    if (*host) hosts.push_back(**host);
  return hosts;
}

// Counts matches that don't overlap, as the search resumes after the whole needle: "aa" is found
// twice in "aaaa". The needle must not be empty, or the position would never advance.
std::size_t count(std::string_view text, std::string_view needle) {
  std::size_t found = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) ++found;
  return found;
}

TEST(PageScriptHosts, TheEmbeddedScriptsNameNoHostAndAreExpressions) {
  auto hosts = hosts_of(context::ServiceSettings{});
  for (const auto& host : hosts_of(test_support::test_service_settings())) hosts.push_back(host);
  for (const auto& [name, text] : kTemplates) {
    SCOPED_TRACE(name);
    for (const auto& host : hosts) EXPECT_EQ(text.find(host), std::string_view::npos) << host;
    EXPECT_TRUE(text.starts_with("(() => {")) << text.substr(0, 40);
    EXPECT_TRUE(text.ends_with("})().default"));
    // The acting scripts read the wrapper's constant; the probe clicks nothing.
    EXPECT_EQ(text.find("__vornaiCdpInputMode") != std::string_view::npos, name != "probe");
    // Shows that the host searches above ran on a template that does take hosts, not on one that
    // simply has no use for them.
    EXPECT_NE(text.find("__VORNAI_HOST_GOOGLE_MEET__"), std::string_view::npos);
  }
}

TEST(PageScriptHosts, FilledScriptsNameExactlyTheSettingsHostsAsJsonStrings) {
  auto settings = test_support::test_service_settings();
  // Leaves one host unset so that the same run covers both a quoted name and null.
  settings.zoom_sign_in_host.reset();
  auto scripts = fill_page_scripts(settings);
  const std::vector<std::pair<std::string, const std::string*>> filled = {
      {"probe", &scripts.probe}, {"prejoin", &scripts.prejoin}, {"join", &scripts.join}, {"leave", &scripts.leave}};
  for (const auto& [name, text] : filled) {
    SCOPED_TRACE(name);
    EXPECT_EQ(text->find("__VORNAI_HOST_"), std::string::npos);
    // The quotes are part of the needle, so a host inside a longer one isn't counted. Exactly one
    // match also requires the test settings to give each field a different host.
    for (const auto& host : hosts_of(settings)) EXPECT_EQ(count(*text, "\"" + host + "\""), 1u) << host;
    for (const auto& host : hosts_of(context::ServiceSettings{}))
      EXPECT_EQ(text->find(host), std::string::npos) << host;
    // The unset Zoom sign-in host goes in as null.
    EXPECT_NE(text->find("zoomSignIn: null"), std::string::npos);
  }
}

TEST(PageScriptHosts, HostsGoInThroughTheJsonWriter) {
  context::ServiceSettings settings = context::ServiceSettings::closed();
  // A quote, a backslash and a newline would each break a string literal if pasted in unescaped.
  settings.google_meet_host = "a\"b\\c\n";
  auto filled = fill_page_script("[__VORNAI_HOST_GOOGLE_MEET__, __VORNAI_HOST_ZOOM__, __VORNAI_HOST_ZOOM_SIGN_IN__]",
                                 settings);
  EXPECT_EQ(filled, R"(["a\"b\\c\n", null, null])");
  // Parsing the text back must return the original host, so the escaping loses nothing.
  EXPECT_EQ(nlohmann::json::parse(filled)[0], "a\"b\\c\n");
}

}  // namespace
}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
