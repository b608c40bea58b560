/*
 * Drives the DevTools client against a scripted fake server on the loopback address and checks
 * both ends: what each call returns and which messages reached the server. A test gives the server
 * a script, connects (which runs the whole setup), then makes calls through the page's session.
 * Many scripts react to one probe command and send events or odd messages ahead of its answer, so
 * the client meets them while it waits. Tests that compare the received messages first destroy the
 * connection and wait for the scripts to end. Message ids are counted per connection, so the
 * setup's length fixes the ids expected later.
 */
#include "local_meeting_bot_automation/devtools/cdp_connection.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "local_meeting_bot_automation/testing/fake_devtools_server.hpp"
#include "local_meeting_bot_automation/testing/meeting_defaults.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

using nlohmann::json;
using platform::WipedJson;
using testing::after_setup;
using testing::answer_setup;
using testing::FakeDevtoolsPeer;
using testing::FakeDevtoolsServer;
using testing::kFakeSessionId;
using testing::kFakeTargetId;

using testing::kMeeting;
// The address that the policy refuses: as the meeting to join it gives InvalidMeetingUrl, and as a
// place for the client's own page to go it gives PolicyViolation.
constexpr const char* kForeign = "https://evil.example/abc-defg-hij";

using testing::kSettings;

// An empty endpoint stands for the running server's own, so a test cannot pass an empty endpoint
// through this helper. A failed setup comes back as the error code, which lets tests of bad setups
// use it too.
std::expected<CdpConnection, AutomationErrorCode> connect(const FakeDevtoolsServer& server,
                                                          const std::string& endpoint = "") {
  return connect_devtools(endpoint.empty() ? server.endpoint() : endpoint, kSettings, MeetingProvider::GoogleMeet,
                          kMeeting, platform::system_clock());
}

// The probe call the tests make after the setup; its answer is scripted per case.
constexpr const char* kProbe = "Runtime.evaluate";

// Blocks until the client has an outcome for the call. After a plain setup, which uses ids 1 to 6,
// the first probe carries id 7.
CdpResult probe(CdpConnection& connection) { return cdp_call_in_session(connection, kProbe, WipedJson::object()); }

// Scripts need this filter because the client also sends commands of its own, such as
// Page.stopLoading after a violation, and those must not set off the scripted messages again.
bool is_probe(const json& command) { return command.value("method", "") == kProbe; }

// The setup enables no Runtime domain: its events (one per console message of the page) are read by nobody.
TEST(DevtoolsSetup, SetupCallsCarryIdsOneToSixInOrderToTheirTargets) {
  FakeDevtoolsServer server(testing::setup_only);
  {
    // The inner block destroys the connection at its end. The wait below relies on that, since the
    // server's script can run until the client has gone.
    auto connection = connect(server);
    ASSERT_TRUE(connection.has_value()) << static_cast<int>(connection.error());
    EXPECT_EQ(connection->target_id(), kFakeTargetId);
    EXPECT_EQ(connection->session_id(), kFakeSessionId);
    EXPECT_EQ(connection->next_message_id(), 7u);
    EXPECT_FALSE(connection->violation());
  }
  ASSERT_TRUE(server.wait_until_scripts_end());
  auto received = server.received();
  ASSERT_EQ(received.size(), 6u);
  // The flag says whether the message must carry the session id. The Page and Fetch calls act on
  // the attached page and need it, while the Target and Browser calls go to the browser itself and
  // must leave it out.
  const std::vector<std::pair<std::string, bool>> expected = {
      {"Target.createTarget", false}, {"Target.attachToTarget", false},    {"Page.enable", true},
      {"Fetch.enable", true},         {"Target.setDiscoverTargets", false}, {"Browser.setDownloadBehavior", false}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    // Ids start at 1 and the list at 0, so Fetch.enable at index 3 must carry id 4.
    EXPECT_EQ(received[i]["id"], i + 1);
    EXPECT_EQ(received[i]["method"], expected[i].first);
    EXPECT_EQ(received[i].contains("sessionId"), expected[i].second);
    if (expected[i].second) {
      EXPECT_EQ(received[i]["sessionId"], kFakeSessionId);
    }
    EXPECT_TRUE(received[i]["params"].is_object());
  }
  EXPECT_EQ(received[0]["params"], json({{"url", "about:blank"}}));
  EXPECT_EQ(received[1]["params"], json({{"targetId", kFakeTargetId}, {"flatten", true}}));
  // The pattern pauses document requests before they are sent, whatever their address, so that the
  // client can decide on each one. Other resource types are not asked for.
  EXPECT_EQ(received[3]["params"],
            json::parse(R"({"patterns":[{"urlPattern":"*","resourceType":"Document","requestStage":"Request"}]})"));
  EXPECT_EQ(received[4]["params"], json({{"discover", true}}));
  EXPECT_EQ(received[5]["params"], json({{"behavior", "deny"}, {"eventsEnabled", true}}));
  auto handshake = server.handshake();
  // Chromium checks an Origin header on a DevTools socket against its list of allowed origins, so
  // the client sends none.
  EXPECT_FALSE(handshake.contains("Origin"));
  EXPECT_EQ(handshake["Host"], "127.0.0.1:" + std::to_string(server.port()));
  // The key ":target" holds the path from the request line, kept beside the real headers.
  EXPECT_EQ(handshake[":target"], "/devtools/browser/fake-id");
}

TEST(DevtoolsSetup, TheStartWindowClosedDuringDiscoveryShiftsTheLastSetupCall) {
  FakeDevtoolsServer server([](FakeDevtoolsPeer& peer) {
    answer_setup(peer, [](FakeDevtoolsPeer& peer, const json& command) {
      // The new page has no openerId, which marks it as the browser's own start window and not as
      // one opened by a page. It is closed without a violation.
      if (command["method"] == "Target.setDiscoverTargets")
        peer.event("Target.targetCreated", {{"targetInfo", {{"targetId", "START-WINDOW"}, {"type", "page"}, {"url", "about:blank"}}}});
    });
    // Keeps reading after the setup until the client disconnects, so the script does not end while
    // messages may still come.
    while (peer.read()) {
    }
  });
  {
    auto connection = connect(server);
    ASSERT_TRUE(connection.has_value()) << static_cast<int>(connection.error());
    EXPECT_FALSE(connection->violation());
  }
  ASSERT_TRUE(server.wait_until_scripts_end());
  auto received = server.received();
  // Six setup calls and one close. The close takes id 6, the next free one after
  // Target.setDiscoverTargets with id 5, and so moves Browser.setDownloadBehavior from id 6 to id
  // 7.
  ASSERT_EQ(received.size(), 7u);
  EXPECT_EQ(received[5]["method"], "Target.closeTarget");
  EXPECT_EQ(received[5]["id"], 6);
  EXPECT_EQ(received[5]["params"], json({{"targetId", "START-WINDOW"}}));
  EXPECT_FALSE(received[5].contains("sessionId"));
  EXPECT_EQ(received[6]["method"], "Browser.setDownloadBehavior");
  EXPECT_EQ(received[6]["id"], 7);
}

TEST(DevtoolsSetup, BadTargetOrSessionIdsBreakTheChannel) {
  // Each case spoils the result of one call: the id is missing, a number, null, one byte over the
  // limit of 128, or holds bytes outside ASCII.
  const std::vector<std::pair<std::string, json>> cases = {
      {"Target.createTarget", json::object()},
      {"Target.createTarget", {{"targetId", 7}}},
      {"Target.createTarget", {{"targetId", std::string(129, 'a')}}},
      {"Target.createTarget", {{"targetId", "t\xc3\xa9"}}},
      {"Target.attachToTarget", {{"sessionId", nullptr}}},
      {"Target.attachToTarget", {{"sessionId", std::string(129, 's')}}},
  };
  for (const auto& [method, result] : cases) {
    SCOPED_TRACE(method + " " + result.dump());
    FakeDevtoolsServer server([&](FakeDevtoolsPeer& peer) {
      while (auto command = peer.read()) {
        // The spoiled method is tested first so that its bad result wins. In the attach cases
        // Target.createTarget still needs a good id, or the setup would stop before it reached the
        // call under test.
        if ((*command)["method"] == method) {
          peer.answer(*command, result);
        } else if ((*command)["method"] == "Target.createTarget") {
          peer.answer(*command, {{"targetId", kFakeTargetId}});
        } else {
          peer.answer(*command);
        }
      }
    });
    auto connection = connect(server);
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(connection.error(), AutomationErrorCode::ChannelBroken);
  }
  // The longest ids that pass, and an empty one.
  for (const auto& id : {std::string(128, 'a'), std::string()}) {
    FakeDevtoolsServer server([&](FakeDevtoolsPeer& peer) {
      // Every command gets both keys, so the same answer serves the create and the attach call.
      // The empty id passes because the check limits the length from above and sets no minimum.
      while (auto command = peer.read())
        peer.answer(*command, {{"targetId", id}, {"sessionId", id}});
    });
    auto connection = connect(server);
    ASSERT_TRUE(connection.has_value());
    EXPECT_EQ(connection->target_id(), id);
  }
}

TEST(DevtoolsSetup, EndpointsOfAnotherShapeFailBeforeAnyConnection) {
  FakeDevtoolsServer server(testing::setup_only);
  const std::string port = std::to_string(server.port());
  // Each endpoint breaks one rule: a host name in place of the numeric address, a port of 0, 65536
  // or nothing, no path, another scheme, or a sign or space before the digits. Most of those whose
  // port could be dialled use the server's real one, so a parser that let them through would show
  // up in the connection count.
  for (const std::string& endpoint :
       {"ws://localhost:" + port + "/x", std::string("ws://localhost:9222/x"), std::string("ws://127.0.0.1:0/x"),
        std::string("ws://127.0.0.1:65536/x"), "ws://127.0.0.1:" + port, std::string("ws://127.0.0.1:/x"),
        "wss://127.0.0.1:" + port + "/x", "ws://127.0.0.1:+" + port + "/x", "ws://127.0.0.1: " + port + "/x"}) {
    SCOPED_TRACE(endpoint);
    auto connection = connect(server, endpoint);
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(connection.error(), AutomationErrorCode::ChannelBroken);
  }
  EXPECT_EQ(server.connections(), 0);

  // Here the endpoint is good and the meeting address is not. The count below stays at 0, which
  // shows that the address is checked before the socket is opened.
  auto refused = connect_devtools(server.endpoint(), kSettings, MeetingProvider::GoogleMeet, kForeign,
                                  platform::system_clock());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), AutomationErrorCode::InvalidMeetingUrl);
  EXPECT_EQ(server.connections(), 0);
}

TEST(DevtoolsSetup, ParsesTheEndpointsPortAndPath) {
  // 65535 is the highest port there is, and one more is refused in the test above. The 20-digit
  // port below exceeds even 64 bits and must fail, not wrap round to some valid number.
  auto parsed = parse_devtools_endpoint("ws://127.0.0.1:65535/devtools/browser/a");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->port, 65535);
  EXPECT_EQ(parsed->target, "/devtools/browser/a");
  EXPECT_TRUE(parse_devtools_endpoint("ws://127.0.0.1:1/"));
  EXPECT_FALSE(parse_devtools_endpoint("ws://127.0.0.1:99999999999999999999/x"));
}

// One row of the policing table: the events the browser sends before answering the probe, what the client sends
// back, how the probe ends and whether the violation is latched.
struct PolicingCase {
  std::string name;
  std::vector<json> events;
  std::optional<json> reaction;  // {"method", "params", "sessionId" (absent: to the browser)}
  // Empty when the probe gets its normal answer in spite of the events.
  std::optional<AutomationErrorCode> code;
  // Kept apart from the code because the two can differ: a paused request without a usable id ends
  // the call with PolicyViolation but leaves the connection's flag unset.
  bool violation;
};

// Without a session the event has no "sessionId" key at all, and the policing must work in that
// form too: most rows send even their Page and Fetch events this way.
json event(const std::string& method, json params, std::optional<std::string> session = std::nullopt) {
  json message = {{"method", method}, {"params", std::move(params)}};
  if (session) message["sessionId"] = *session;
  return message;
}

// Builds the same shape as event, but the session defaults to the page's, where most reactions go.
// Calls meant for the browser, such as Target.closeTarget, must pass std::nullopt.
json reaction(const std::string& method, json params, std::optional<std::string> session = kFakeSessionId) {
  json message = {{"method", method}, {"params", std::move(params)}};
  if (session) message["sessionId"] = *session;
  return message;
}

json page_target(const std::string& id, const std::string& url) {
  return {{"targetInfo", {{"targetId", id}, {"type", "page"}, {"url", url}}}};
}

// A null id leaves the key out instead of sending a null, which gives the row for a request
// without an id. Other values go in unchanged, so a number or an overlong text can be tried as
// well.
json paused(json request_id, const std::string& type, const std::string& url) {
  json params = {{"resourceType", type}, {"request", {{"url", url}}}};
  if (!request_id.is_null()) params["requestId"] = request_id;
  return params;
}

TEST(DevtoolsPolicing, EveryRowReactsAndLatchesAsItShould) {
  const auto violation = AutomationErrorCode::PolicyViolation;
  const json stop = json::object();
  json opened = page_target("OTHER", "about:blank");
  // The opener is all that separates this page from the browser's start window. Both are closed,
  // but this one also counts as a violation.
  opened["targetInfo"]["openerId"] = kFakeTargetId;
  // A paused request is held by the browser until it is continued or failed, so a refused one is
  // answered with Fetch.failRequest, not Page.stopLoading, and the reply goes to the session that
  // reported it, as the FRAME-SESSION row shows. Without a valid request id no reply can be
  // addressed, so those rows expect none. The same holds for a new page with a bad id, though that
  // one does set the flag. Rows with neither reaction nor code show what must pass untouched, such
  // as other targets' address changes.
  const std::vector<PolicingCase> cases = {
      {"window open", {event("Page.windowOpen", {{"url", kMeeting}})}, reaction("Page.stopLoading", stop), violation, true},
      {"download", {event("Browser.downloadWillBegin", {{"url", kMeeting}})}, reaction("Page.stopLoading", stop), violation, true},
      {"own target to a foreign page", {event("Target.targetInfoChanged", page_target(kFakeTargetId, kForeign))},
       reaction("Page.stopLoading", stop), violation, true},
      {"own target to the meeting", {event("Target.targetInfoChanged", page_target(kFakeTargetId, kMeeting))}, std::nullopt, std::nullopt, false},
      {"own target to about:blank", {event("Target.targetInfoChanged", page_target(kFakeTargetId, "about:blank"))}, std::nullopt, std::nullopt, false},
      {"another target to a foreign page", {event("Target.targetInfoChanged", page_target("OTHER", kForeign))}, std::nullopt, std::nullopt, false},
      {"own target with no text url", {event("Target.targetInfoChanged", {{"targetInfo", {{"targetId", kFakeTargetId}, {"url", 5}}}})}, std::nullopt, std::nullopt, false},
      {"frame to a foreign page", {event("Page.frameRequestedNavigation", {{"url", kForeign}})}, reaction("Page.stopLoading", stop), violation, true},
      {"frame with no url", {event("Page.frameRequestedNavigation", json::object())}, reaction("Page.stopLoading", stop), violation, true},
      {"frame to the meeting", {event("Page.frameRequestedNavigation", {{"url", kMeeting}})}, std::nullopt, std::nullopt, false},
      {"frame to the sign-in page", {event("Page.frameRequestedNavigation", {{"url", "https://accounts.google.com/signin"}})}, std::nullopt, std::nullopt, false},
      {"paused without request id", {event("Fetch.requestPaused", paused(nullptr, "Document", kMeeting))}, std::nullopt, violation, false},
      {"paused with a number id", {event("Fetch.requestPaused", paused(17, "Document", kMeeting))}, std::nullopt, violation, false},
      {"paused with a 257-byte id", {event("Fetch.requestPaused", paused(std::string(257, 'r'), "Document", kMeeting))}, std::nullopt, violation, false},
      {"paused meeting document", {event("Fetch.requestPaused", paused("R1", "Document", kMeeting))},
       reaction("Fetch.continueRequest", {{"requestId", "R1"}}), std::nullopt, false},
      {"paused meeting document, 256-byte id", {event("Fetch.requestPaused", paused(std::string(256, 'r'), "Document", kMeeting))},
       reaction("Fetch.continueRequest", {{"requestId", std::string(256, 'r')}}), std::nullopt, false},
      {"paused document of another session", {event("Fetch.requestPaused", paused("R2", "Document", kMeeting), "FRAME-SESSION")},
       reaction("Fetch.continueRequest", {{"requestId", "R2"}}, "FRAME-SESSION"), std::nullopt, false},
      {"paused foreign document", {event("Fetch.requestPaused", paused("R3", "Document", kForeign))},
       reaction("Fetch.failRequest", {{"requestId", "R3"}, {"errorReason", "BlockedByClient"}}), violation, true},
      {"paused image of the meeting", {event("Fetch.requestPaused", paused("R4", "Image", kMeeting))},
       reaction("Fetch.failRequest", {{"requestId", "R4"}, {"errorReason", "BlockedByClient"}}), violation, true},
      {"new page with a bad id", {event("Target.targetCreated", page_target("\xc3\xa9", "about:blank"))}, std::nullopt, violation, true},
      {"browser's start window", {event("Target.targetCreated", page_target("OTHER", "about:blank"))},
       reaction("Target.closeTarget", {{"targetId", "OTHER"}}, std::nullopt), std::nullopt, false},
      {"window a page opened", {event("Target.targetCreated", opened)},
       reaction("Target.closeTarget", {{"targetId", "OTHER"}}, std::nullopt), violation, true},
      {"new page elsewhere", {event("Target.targetCreated", page_target("OTHER", kForeign))},
       reaction("Target.closeTarget", {{"targetId", "OTHER"}}, std::nullopt), violation, true},
      {"own target created", {event("Target.targetCreated", page_target(kFakeTargetId, kForeign))}, std::nullopt, std::nullopt, false},
      {"a worker target", {event("Target.targetCreated", {{"targetInfo", {{"targetId", "W"}, {"type", "service_worker"}, {"url", kForeign}}}})},
       std::nullopt, std::nullopt, false},
      {"any other event", {event("Page.loadEventFired", {{"timestamp", 1}}), json{{"method", "Runtime.consoleAPICalled"}}},
       std::nullopt, std::nullopt, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    FakeDevtoolsServer server(after_setup([&row](FakeDevtoolsPeer& peer, const json& command) {
      if (!is_probe(command)) return;
      // The events go out before the answer on the same socket, so the client has to read them
      // while it waits for the probe. In rows that end with a code, the answer is left unread.
      for (const auto& message : row.events) peer.send(message);
      peer.answer(command, {{"value", 1}});
    }));
    std::optional<AutomationErrorCode> code;
    bool latched = false;
    {
      auto connection = connect(server);
      ASSERT_TRUE(connection.has_value());
      auto result = probe(*connection);
      if (!result) {
        code = result.error();
      } else {
        EXPECT_EQ(result->at("value"), 1);
      }
      // Copied out here because the connection, and its flag with it, is gone after this block.
      latched = connection->violation();
    }
    EXPECT_EQ(code, row.code);
    EXPECT_EQ(latched, row.violation);
    // The client does not wait for a reply to its reaction, so the reaction may still be on its
    // way when the probe returns. Closing the connection and waiting for the script makes the list
    // complete.
    ASSERT_TRUE(server.wait_until_scripts_end());
    auto received = server.received();
    // The setup calls and the probe come first.
    ASSERT_GE(received.size(), testing::kSetupCallCount + 1);
    // Skips the setup calls and the probe itself: with six setup calls the probe is at index 6 and
    // the reactions start at index 7.
    std::vector<json> after_probe(received.begin() + testing::kSetupCallCount + 1, received.end());
    if (!row.reaction) {
      EXPECT_TRUE(after_probe.empty()) << json(after_probe).dump();
      continue;
    }
    ASSERT_EQ(after_probe.size(), 1u) << json(after_probe).dump();
    json sent = after_probe[0];
    // The probe took id 7, so the reaction must carry 8. The id is then removed because the
    // expected message in the row has none.
    EXPECT_EQ(sent["id"], testing::kSetupCallCount + 2);
    sent.erase("id");
    EXPECT_EQ(sent, *row.reaction);
  }
}

// A call's code, or its result when it has none.
void expect_outcome(const CdpResult& result, std::optional<AutomationErrorCode> code, const json& expected) {
  // The ASSERT macros return from this helper and not from the test, so a failed row does not stop
  // the rows after it.
  if (code) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), *code);
  } else {
    ASSERT_TRUE(result.has_value());
    // The result has another JSON type than the expected value, so it goes through text to be
    // compared.
    EXPECT_EQ(json::parse(result->dump()), expected);
  }
}

TEST(DevtoolsCalls, ResponsesEndTheirOwnCallOnly) {
  struct Case {
    std::string name;
    std::vector<json> before;  // sent before the probe's own answer; "ID" stands for the probe's id
    json answer;               // the probe's own answer, without its id
    std::optional<AutomationErrorCode> code;
    json result;
  };
  // An "error" key breaks the call even when it is null or comes with a result, while an answer
  // with neither key succeeds with a null result. The stale row sends an old setup id, a negative
  // one, a text and a floating-point number. None of them equals the probe's integer id 7, so each
  // is passed over.
  const std::vector<Case> cases = {
      {"error and result", {}, {{"error", {{"code", -32000}}}, {"result", {{"value", 1}}}}, AutomationErrorCode::ChannelBroken, nullptr},
      {"null error", {}, {{"error", nullptr}}, AutomationErrorCode::ChannelBroken, nullptr},
      {"neither", {}, json::object(), std::nullopt, nullptr},
      {"stale ids skipped", {{{"id", 3}, {"result", {{"value", "stale"}}}}, {{"id", -9}}, {{"id", "ID"}}, {{"id", 9.0}}},
       {{"result", {{"value", 2}}}}, std::nullopt, {{"value", 2}}},
      {"non-objects skipped", {json::array({1, 2}), json("text"), json(4)}, {{"result", 5}}, std::nullopt, 5},
      {"a method that is no text is a response", {{{"method", 5}, {"id", 99}}}, {{"result", 6}}, std::nullopt, 6},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    FakeDevtoolsServer server(after_setup([&row](FakeDevtoolsPeer& peer, const json& command) {
      if (!is_probe(command)) return;
      for (const auto& message : row.before) peer.send(message);
      json answer = row.answer;
      // The id is known only once the command has arrived, so it is added to a copy of the row's
      // answer.
      answer["id"] = command["id"];
      peer.send(answer);
    }));
    auto connection = connect(server);
    ASSERT_TRUE(connection.has_value());
    expect_outcome(probe(*connection), row.code, row.result);
  }
}

// Events no row polices and other calls' responses are told apart by the top level's "id" and "method" alone, and
// left unbuilt; the last of a repeated key decides, as it would in the whole message.
TEST(DevtoolsCalls, OnlyTheTopLevelIdAndMethodSayWhatAMessageIs) {
  struct Case {
    std::string name;
    std::string before;  // raw text sent before the probe's own answer; "ID" stands for the probe's id
    std::optional<AutomationErrorCode> code;
    json result;  // the probe's result when no code
    bool violation;
  };
  // The result tells which message ended the call: 1 means the raw text was taken as the answer, 2
  // means it was skipped and the regular answer after it was read. An unpoliced event is skipped
  // even with the call's id, because a text "method" makes it an event. If the last "method" is no
  // text, the message counts as a response again. The last two rows show that skipped events must
  // still be valid JSON to their end; otherwise the channel breaks, without a violation.
  const std::vector<Case> cases = {
      {"an id and method inside the params", R"({"params":{"id":ID,"method":"Page.windowOpen"},"result":1})",
       std::nullopt, 2, false},
      {"a repeated id, the last no number", R"({"id":ID,"id":"x","result":1})", std::nullopt, 2, false},
      {"a repeated id, the last the call's", R"({"id":"x","id":ID,"result":1})", std::nullopt, 1, false},
      {"an object under id", R"({"id":{"id":ID},"result":1})", std::nullopt, 2, false},
      {"an unpoliced event with the call's id", R"({"method":"Page.loadEventFired","id":ID,"result":1})",
       std::nullopt, 2, false},
      {"a policed event's name below an unpoliced one",
       R"({"method":"Page.loadEventFired","params":{"method":"Page.windowOpen"}})", std::nullopt, 2, false},
      {"a repeated method, the last policed", R"({"method":"Page.loadEventFired","method":"Page.windowOpen"})",
       AutomationErrorCode::PolicyViolation, nullptr, true},
      {"a repeated method, the last no text", R"({"method":"Page.windowOpen","method":[1],"id":ID,"result":1})",
       std::nullopt, 1, false},
      {"an unpoliced event that is no JSON deep inside", R"({"method":"Page.lifecycleEvent","params":{"a":[1,}})",
       AutomationErrorCode::ChannelBroken, nullptr, false},
      {"an unpoliced event with text after it", R"({"method":"Page.lifecycleEvent"} {})",
       AutomationErrorCode::ChannelBroken, nullptr, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    FakeDevtoolsServer server(after_setup([&row](FakeDevtoolsPeer& peer, const json& command) {
      if (!is_probe(command)) return;
      std::string text = row.before;
      // Puts in the id as a bare number, so {"id":ID} becomes {"id":7}. Each search starts from
      // the beginning, and the loop ends because the digits put in hold no further "ID".
      for (auto at = text.find("ID"); at != std::string::npos; at = text.find("ID"))
        text.replace(at, 2, command["id"].dump());
      // Sent as raw text because a JSON value could hold neither repeated keys nor broken syntax.
      peer.send_text(text);
      peer.answer(command, 2);
    }));
    auto connection = connect(server);
    ASSERT_TRUE(connection.has_value());
    expect_outcome(probe(*connection), row.code, row.result);
    EXPECT_EQ(connection->violation(), row.violation);
  }
}

TEST(DevtoolsCalls, SkipsBinaryMessagesAndBreaksOnTextThatIsNoJson) {
  FakeDevtoolsServer server(after_setup([](FakeDevtoolsPeer& peer, const json& command) {
    if (!is_probe(command)) return;
    // The content would parse as JSON, so it is the binary frame type that makes the client pass
    // over it.
    peer.send_binary("{\"id\":0}");
    if (command["params"].contains("bad")) peer.send_text("{not json");
    peer.answer(command, {{"value", 3}});
  }));
  auto connection = connect(server);
  ASSERT_TRUE(connection.has_value());
  auto skipped = probe(*connection);
  ASSERT_TRUE(skipped.has_value());
  EXPECT_EQ(skipped->at("value"), 3);
  auto broken = cdp_call_in_session(*connection, kProbe, WipedJson{{"bad", true}});
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error(), AutomationErrorCode::ChannelBroken);
}

TEST(DevtoolsCalls, AViolationEndsOnlyCallsThatReadAnEvent) {
  FakeDevtoolsServer server(after_setup([](FakeDevtoolsPeer& peer, const json& command) {
    if (!is_probe(command)) return;
    int round = command["params"].value("round", 0);
    if (round == 0) peer.event("Page.windowOpen", json::object());
    if (round == 2) peer.event("Page.loadEventFired", json::object());
    peer.answer(command, {{"round", round}});
  }));
  auto connection = connect(server);
  ASSERT_TRUE(connection.has_value());
  // Round 0 reads the window event, sets the flag and leaves its own answer with id 7 unread. The
  // reaction takes id 8, so round 1 has id 9: it skips the old answer and succeeds although the
  // flag is set. In round 2 even a harmless event ends the call, because the flag is looked at
  // whenever an event is read.
  for (int round : {0, 1, 2}) {
    SCOPED_TRACE(round);
    auto result = cdp_call_in_session(*connection, kProbe, WipedJson{{"round", round}});
    if (round == 1) {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(result->at("round"), 1);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), AutomationErrorCode::PolicyViolation);
    }
    EXPECT_TRUE(connection->violation());
  }
}

TEST(DevtoolsCalls, MessagesOverTheLimitEachWay) {
  // An event of exactly 1,048,576 bytes is read; one byte more ends the call and the stream.
  auto padded_event = [](std::size_t size) {
    std::string head = R"({"method":"Page.filler","params":{"pad":")";
    std::string tail = R"("}})";
    // The frame around the padding takes 44 bytes, so a size of 100 gives 56 letters. The size
    // must be at least 44, since the subtraction is unsigned and would wrap below that.
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  FakeDevtoolsServer server(after_setup([&](FakeDevtoolsPeer& peer, const json& command) {
    if (!is_probe(command)) return;
    peer.send_text(padded_event(command["params"].value("size", std::size_t{0})));
    peer.answer(command, {{"value", 1}});
  }));
  auto connection = connect(server);
  ASSERT_TRUE(connection.has_value());
  // The limit itself still passes: the event is read and skipped, and the answer behind it ends
  // the call.
  auto largest = cdp_call_in_session(*connection, kProbe, WipedJson{{"size", kMaxDevtoolsMessageBytes}});
  ASSERT_TRUE(largest.has_value());

  // Outgoing: nothing is sent and the connection stays usable.
  WipedJson huge{{"text", WipedJson::string_t(kMaxDevtoolsMessageBytes, 'y')}};
  // The text alone fills the limit, so the id, the method and the key names around it push the
  // message over.
  auto too_large = cdp_call_in_session(*connection, kProbe, std::move(huge));
  ASSERT_FALSE(too_large.has_value());
  EXPECT_EQ(too_large.error(), AutomationErrorCode::MessageTooLarge);
  auto sent_after = cdp_send(*connection, "Page.bringToFront", WipedJson::object());
  EXPECT_TRUE(sent_after.has_value());
  auto still = cdp_call_in_session(*connection, kProbe, WipedJson{{"size", 100}});
  ASSERT_TRUE(still.has_value());

  // The call that meets the oversized event reports the cause. After that the stream is finished,
  // and both calls and plain sends get ChannelBroken.
  auto incoming = cdp_call_in_session(*connection, kProbe, WipedJson{{"size", kMaxDevtoolsMessageBytes + 1}});
  ASSERT_FALSE(incoming.has_value());
  EXPECT_EQ(incoming.error(), AutomationErrorCode::MessageTooLarge);
  auto after = probe(*connection);
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error(), AutomationErrorCode::ChannelBroken);
  auto send_after = cdp_send(*connection, "Page.bringToFront", WipedJson::object());
  ASSERT_FALSE(send_after.has_value());
  EXPECT_EQ(send_after.error(), AutomationErrorCode::ChannelBroken);
  // Replacing the value with an error destroys the connection, which lets the script end. An inner
  // block does the same job in other tests.
  connection = std::unexpected(AutomationErrorCode::ChannelBroken);

  ASSERT_TRUE(server.wait_until_scripts_end());
  for (const auto& message : server.received()) EXPECT_LT(message.dump().size(), kMaxDevtoolsMessageBytes);
  // The send before the oversized event arrived, and the one after it did not.
  EXPECT_EQ(server.received("Page.bringToFront").size(), 1u);
}

// The probe ends with `ChannelBroken` once the 8 s have passed, and not seconds later.
void expect_broken_after_the_limit(CdpConnection& connection) {
  auto started = std::chrono::steady_clock::now();
  auto ended = probe(connection);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error(), AutomationErrorCode::ChannelBroken);
  // The lower bound leaves 100 ms for timer tolerance and rules out a call that fails at once. The
  // upper bound leaves 2 s for a slow machine.
  EXPECT_GE(took, std::chrono::milliseconds(7900));
  EXPECT_LT(took, std::chrono::milliseconds(10'000));
}

TEST(DevtoolsCalls, AStreamOfEventsWithoutAnAnswerEndsTheCallAndLeavesTheStreamUsable) {
  FakeDevtoolsServer server(after_setup([](FakeDevtoolsPeer& peer, const json& command) {
    if (!is_probe(command)) return;
    if (command["params"].value("answer", false)) {
      peer.answer(command, {{"value", "late answers skipped"}});
      return;
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(9000);
    // An event every 100 ms for 9 s means that no single read waits long. A limit that started
    // afresh with each message would let the call run on to the answer at 9 s, so this proves that
    // the limit covers the whole call.
    while (std::chrono::steady_clock::now() < until) {
      if (!peer.event("Runtime.consoleAPICalled", {{"type", "log"}})) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    peer.answer(command, {{"value", "too late"}});
  }));
  auto connection = connect(server);
  ASSERT_TRUE(connection.has_value());
  expect_broken_after_the_limit(*connection);
  // The script is still busy with its events when this is sent, and reads it about a second later.
  // Before its own answer the client must pass over the remaining events and the late answer,
  // which carries the previous probe's id.
  auto next = cdp_call_in_session(*connection, kProbe, WipedJson{{"answer", true}});
  ASSERT_TRUE(next.has_value()) << static_cast<int>(next.error());
  EXPECT_EQ(next->at("value"), "late answers skipped");
}

TEST(DevtoolsCalls, ASilentPeerEndsTheCallAtTheReadLimit) {
  // The script answers nothing after the setup, so the client sits in one blocked read, and the
  // limit has to interrupt it. The test above covers the other way, where messages keep coming.
  FakeDevtoolsServer server(after_setup([](FakeDevtoolsPeer&, const json&) {}));
  auto connection = connect(server);
  ASSERT_TRUE(connection.has_value());
  expect_broken_after_the_limit(*connection);
}

TEST(DevtoolsNavigation, NavigatesOnlyWhereThePolicyAllowsAndReportsLoadErrors) {
  FakeDevtoolsServer server(after_setup([](FakeDevtoolsPeer& peer, const json& command) {
    if (command["method"] != "Page.navigate") return;
    if (command["params"]["url"] == "https://accounts.google.com/offline")
      peer.answer(command, {{"frameId", "F"}, {"errorText", "net::ERR_INTERNET_DISCONNECTED"}});
    else
      peer.answer(command, {{"frameId", "F"}, {"loaderId", "L"}});
  }));
  // The last two cases give the same code for different reasons: the sign-in address is allowed
  // and sent but the browser reports a load error, while the foreign one is refused before
  // sending. The count of messages below tells them apart.
  std::vector<std::pair<std::string, std::optional<AutomationErrorCode>>> cases = {
      {kMeeting, std::nullopt},
      {"https://accounts.google.com/offline", AutomationErrorCode::PolicyViolation},
      {kForeign, AutomationErrorCode::PolicyViolation},
  };
  {
    auto connection = connect(server);
    ASSERT_TRUE(connection.has_value());
    for (const auto& [url, code] : cases) {
      SCOPED_TRACE(url);
      auto navigated = navigate_to(*connection, url);
      EXPECT_EQ(navigated.has_value(), !code.has_value());
      if (code) {
        EXPECT_EQ(navigated.error(), *code);
      }
    }
    // A navigation the client itself refuses, or one that fails to load, is reported to the caller
    // without marking the connection as violated.
    EXPECT_FALSE(connection->violation());
  }
  ASSERT_TRUE(server.wait_until_scripts_end());
  auto navigations = server.received("Page.navigate");
  // Three addresses were tried and two were sent; the foreign one stayed in the client.
  ASSERT_EQ(navigations.size(), 2u);
  EXPECT_EQ(navigations[0]["params"], json({{"url", kMeeting}}));
  EXPECT_EQ(navigations[0]["sessionId"], kFakeSessionId);
}

TEST(DevtoolsIds, AsciiIdsUpToTheirLimit) {
  WipedJson empty = "";
  WipedJson longest = WipedJson::string_t(128, 'a');
  WipedJson over = WipedJson::string_t(129, 'a');
  WipedJson longest_256 = WipedJson::string_t(256, 'a');
  // The accented letter is two UTF-8 bytes outside ASCII, so the value fails for its content and
  // not for its length.
  WipedJson high = "caf\xc3\xa9";
  WipedJson number = 5;
  EXPECT_EQ(is_ascii_id_128(nullptr), std::nullopt);
  // An empty id is valid and differs from a missing one, so callers must test whether there is a
  // value and not whether the text is empty.
  EXPECT_EQ(is_ascii_id_128(&empty), std::optional<std::string_view>(""));
  EXPECT_TRUE(is_ascii_id_128(&longest));
  EXPECT_FALSE(is_ascii_id_128(&over));
  // 129 characters are one too many for the shorter limit and fine for the longer one, which shows
  // that the two checks differ in their bound.
  EXPECT_TRUE(is_ascii_id_256(&over));
  EXPECT_TRUE(is_ascii_id_256(&longest_256));
  EXPECT_FALSE(is_ascii_id_128(&high));
  EXPECT_FALSE(is_ascii_id_256(&high));
  EXPECT_FALSE(is_ascii_id_256(&number));
}

}  // namespace
}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
