/*
 * Checks how replies of the local core are judged, with replies built in memory and handed
 * straight to the predicates. A session token is judged by length and characters, a 503 reply may
 * mean that the core is still starting, a health reply is checked member by member, and a page
 * must be HTML. The member check also yields a diagnostic line, which is compared byte for byte.
 */
#include "sidecar/local_core/health_contract.hpp"

#include <gtest/gtest.h>

namespace vornai_vizez_desktop::sidecar {
namespace {

// A content_type of nullopt stands for a reply without that header, which is not the same as an
// empty value.
LocalCoreResponse reply(std::uint16_t status, std::optional<std::string> content_type, std::string body) {
  LocalCoreResponse response;
  response.status = status;
  response.content_type = std::move(content_type);
  response.body = platform::SecretString(std::move(body));
  return response;
}

TEST(SessionToken, IsFortyThreeToOneHundredTwentyEightSafeCharacters) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The cases sit on both sides of the limits 43 and 128. The strings of 42 letters gain one
  // character to reach 43, so the length is fine and the last character alone decides: - and _
  // pass, while =, a carriage return and a byte above ASCII fail.
  const std::vector<Case> cases = {
      {std::string(43, 'a'), true},       {std::string(128, 'Z'), true},      {std::string(42, 'a'), false},
      {std::string(129, 'a'), false},     {std::string(42, 'a') + "-", true}, {std::string(42, 'a') + "_", true},
      {std::string(42, 'a') + "=", false}, {std::string(42, 'a') + "\r", false}, {std::string(42, 'a') + "\xC3", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_session_token(c.text), c.valid) << c.text;
}

TEST(HealthContract, StartingOnlyFor503JsonStarting) {
  struct Case {
    std::string name;
    LocalCoreResponse response;
    bool starting;
  };
  std::vector<Case> cases;
  cases.push_back({"starting", reply(503, "application/json", R"({"status":"starting"})"), true});
  // Letter case and parameters after the semicolon do not count in the content type.
  cases.push_back({"with charset", reply(503, "Application/JSON; charset=utf-8", R"({"status":"starting"})"), true});
  cases.push_back({"text/plain", reply(503, "text/plain", R"({"status":"starting"})"), false});
  cases.push_back({"no content type", reply(503, std::nullopt, R"({"status":"starting"})"), false});
  cases.push_back({"status 200", reply(200, "application/json", R"({"status":"starting"})"), false});
  cases.push_back({"not JSON", reply(503, "application/json", "starting"), false});
  cases.push_back({"other status text", reply(503, "application/json", R"({"status":"ok"})"), false});
  for (const auto& c : cases) EXPECT_EQ(is_local_core_starting(c.response), c.starting) << c.name;
}

TEST(HealthContract, ChecksEveryMemberAndWritesTheDiagnosticLine) {
  struct Case {
    std::string name;
    LocalCoreResponse response;
    std::string line;
  };
  std::vector<Case> cases;
  // The unknown member x shows that extra members do not spoil the contract.
  cases.push_back({"healthy",
                   reply(200, "application/json",
                         R"({"status":"ok","scope":"loopback_only","session_auth":"required","workspace_id":"w","x":1})"),
                   "vornai_health_contract_checks=http_status:200 http:true status:true scope:true auth:true "
                   "workspace:true\n"});
  cases.push_back({"empty workspace",
                   reply(200, "application/json",
                         R"({"status":"ok","scope":"loopback_only","session_auth":"required","workspace_id":""})"),
                   "vornai_health_contract_checks=http_status:200 http:true status:true scope:true auth:true "
                   "workspace:false\n"});
  cases.push_back({"500 not JSON", reply(500, "text/plain", "boom"),
                   "vornai_health_contract_checks=http_status:500 http:false status:false scope:false auth:false "
                   "workspace:false\n"});
  // A starting body fails the status check as well, since this contract wants ok there.
  cases.push_back({"starting with text/plain", reply(503, "text/plain", R"({"status":"starting"})"),
                   "vornai_health_contract_checks=http_status:503 http:false status:false scope:false auth:false "
                   "workspace:false\n"});
  // Members of the wrong JSON type fail their own check without making the whole body unreadable:
  // status stays true beside them.
  cases.push_back({"wrong types", reply(200, "application/json", R"({"status":"ok","scope":1,"session_auth":null,"workspace_id":7})"),
                   "vornai_health_contract_checks=http_status:200 http:true status:true scope:false auth:false "
                   "workspace:false\n"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto checks = check_health_contract(c.response);
    EXPECT_EQ(health_contract_diagnostic_line(checks), c.line);
    // The healthy case is picked out by its name, so renaming it turns this expectation around.
    EXPECT_EQ(checks.passed(), c.name == "healthy");
  }
}

TEST(HealthContract, WebUiPageIsA200HtmlPage) {
  struct Case {
    std::string name;
    LocalCoreResponse response;
    bool page;
  };
  std::vector<Case> cases;
  cases.push_back({"page", reply(200, "text/html", "<!doctype html><html lang=\"ja\">"), true});
  cases.push_back({"capitals", reply(200, "TEXT/HTML; charset=UTF-8", "<HTML>"), true});
  cases.push_back({"no html tag", reply(200, "text/html", "<body>"), false});
  cases.push_back({"other type", reply(200, "text/plain", "<html>"), false});
  cases.push_back({"no type", reply(200, std::nullopt, "<html>"), false});
  cases.push_back({"status 404", reply(404, "text/html", "<html>"), false});
  // The byte FF cannot occur in UTF-8, so the tag before it does not save the page.
  cases.push_back({"not UTF-8", reply(200, "text/html", "<html>\xFF"), false});
  for (const auto& c : cases) EXPECT_EQ(is_web_ui_page(c.response), c.page) << c.name;
}

}  // namespace
}  // namespace vornai_vizez_desktop::sidecar
