/*
 * Tests how the value of a page script is fetched over a DevTools connection and how click targets
 * in that value become mouse input. A test sets the page's answers in a FakePage; run_against
 * serves that page, connects the client, runs the call under test and hands back its result
 * together with the commands sent after the setup. The checks read both halves, since a right
 * result with a wrong or extra command is still a failure. Indexes into the commands follow a
 * fixed order: 0 to 2 fetch the frame, make the world and evaluate, 3 brings the page to the
 * front, and mouse events start at 4.
 */
#include "local_meeting_bot_automation/devtools/script_evaluation.hpp"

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
using testing::kFakeSessionId;

using testing::kMeeting;
using testing::kSettings;

// The commands the client sent after its setup calls.
std::vector<json> after_setup_commands(const FakeDevtoolsServer& server) {
  // Both iterators must come from one vector, hence the local copy. The min keeps the start inside
  // it: if fewer commands arrived than the setup needs, the result is an empty list and not an
  // iterator past the end.
  auto received = server.received();
  return {received.begin() + std::min(testing::kSetupCallCount, received.size()), received.end()};
}

std::vector<std::string> methods(const std::vector<json>& commands) {
  // A command without a method is kept as an empty string, so the list has one entry per command
  // and positions still match.
  std::vector<std::string> names;
  for (const auto& command : commands) names.push_back(command.value("method", ""));
  return names;
}

// What the call returned and what it sent while getting there, kept together because a refusal is
// judged by both.
struct Run {
  CdpResult result;
  std::vector<json> commands;
};

// Connects to a fake page, runs `body` on the connection and collects what the client sent after the setup.
template <typename Body>
Run run_against(FakePage page, Body body) {
  FakeDevtoolsServer server(testing::fake_page(std::move(page)));
  // Starting from an error means that a failed connect cannot pass for a success; only the body
  // replaces it.
  CdpResult result = std::unexpected(AutomationErrorCode::ChannelBroken);
  {
    // The connection ends with this block, so the client is gone before the server is asked
    // whether its scripts have ended and before the commands are collected.
    auto connection =
        connect_devtools(server.endpoint(), kSettings, MeetingProvider::GoogleMeet, kMeeting, platform::system_clock());
    EXPECT_TRUE(connection.has_value());
    if (connection) result = body(*connection);
  }
  EXPECT_TRUE(server.wait_until_scripts_end());
  return {std::move(result), after_setup_commands(server)};
}

Run evaluate(FakePage page, std::string expression = "1 + 1") {
  // Capturing the expression by reference is enough, because run_against calls the lambda before
  // it returns.
  return run_against(std::move(page), [&](CdpConnection& c) { return evaluate_in_isolated_world(c, expression); });
}

Run clicks(FakePage page, std::string script = "({})") {
  return run_against(std::move(page), [&](CdpConnection& c) { return run_script_with_native_clicks(c, script); });
}

FakePage page_answering(json value) {
  FakePage page;
  page.evaluation = evaluated_value(std::move(value));
  return page;
}

// Target i lies at x = 10.25 + i and y = 20.5 + i, so the second one is at 11.25 and 21.5.
// Quarters and halves are exact in a double, which lets the tests compare coordinates for
// equality.
json targets_of(int count) {
  json targets = json::array();
  for (int i = 0; i < count; ++i) targets.push_back({{"x", 10.25 + i}, {"y", 20.5 + i}});
  return targets;
}

TEST(NativeClicksEvaluation, ThreeCallsInOrderToTheBotSession) {
  auto run = evaluate(page_answering({{"variant", 1}}), "probe()");
  ASSERT_TRUE(run.result.has_value());
  EXPECT_EQ(json::parse(run.result->dump()), json({{"variant", 1}}));
  // ASSERT, because the checks below index the three commands.
  ASSERT_EQ(methods(run.commands),
            (std::vector<std::string>{"Page.getFrameTree", "Page.createIsolatedWorld", "Runtime.evaluate"}));
  for (const auto& command : run.commands) EXPECT_EQ(command["sessionId"], kFakeSessionId);
  EXPECT_EQ(run.commands[0]["params"], json::object());
  // The misspelt grantUniveralAccess is the DevTools protocol's own name for the parameter and
  // must stay that way.
  EXPECT_EQ(run.commands[1]["params"], json({{"frameId", testing::kFakeFrameId},
                                             {"worldName", "vornai-meeting-automation-v1"},
                                             {"grantUniveralAccess", false}}));
  // The context id comes from the answer to the call before, which ties the script to the isolated
  // world. With returnByValue the answer carries the value itself as JSON and not a handle to an
  // object in the page.
  EXPECT_EQ(run.commands[2]["params"], json({{"expression", "probe()"},
                                             {"contextId", testing::kFakeContextId},
                                             {"awaitPromise", true},
                                             {"returnByValue", true},
                                             {"userGesture", true}}));
}

TEST(NativeClicksEvaluation, BadFrameOrContextIdsBreakTheChannelBeforeTheEvaluation) {
  // Builds the answer to Page.getFrameTree around one id, which may be of any JSON type.
  auto frame = [](json id) { return json{{"frameTree", {{"frame", {{"id", id}}}}}}; };
  const std::vector<std::pair<std::string, FakePage>> cases = [&] {
    std::vector<std::pair<std::string, FakePage>> list;
    auto with_frame = [](json tree) {
      FakePage page;
      page.frame_tree = std::move(tree);
      return page;
    };
    auto with_world = [](json world) {
      FakePage page;
      page.world = std::move(world);
      return page;
    };
    list.push_back({"frame id missing", with_frame({{"frameTree", {{"frame", json::object()}}}})});
    list.push_back({"no frame tree", with_frame(json::object())});
    list.push_back({"frame id empty", with_frame(frame(""))});
    // One byte over the limit; the 128-byte id at the end of this test still passes, so the two
    // pin the limit from both sides.
    list.push_back({"frame id of 129 bytes", with_frame(frame(std::string(129, 'f')))});
    list.push_back({"frame id not ASCII", with_frame(frame("fr\xc3\xa4me"))});
    list.push_back({"frame id a number", with_frame(frame(5))});
    list.push_back({"context id 0", with_world({{"executionContextId", 0}})});
    list.push_back({"context id missing", with_world(json::object())});
    list.push_back({"context id negative", with_world({{"executionContextId", -3}})});
    // Neither text that reads as a number nor a fraction such as 7.5 is converted; the id has to
    // be a positive integer.
    list.push_back({"context id text", with_world({{"executionContextId", "7"}})});
    list.push_back({"context id fractional", with_world({{"executionContextId", 7.5}})});
    return list;
  }();
  for (const auto& [name, page] : cases) {
    SCOPED_TRACE(name);
    auto run = evaluate(page);
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error(), AutomationErrorCode::ChannelBroken);
    // A bad frame id and a bad context id stop at different calls, so the check is only that no
    // evaluation went out.
    for (const auto& method : methods(run.commands)) EXPECT_NE(method, "Runtime.evaluate");
  }
  FakePage longest;
  longest.frame_tree = frame(std::string(128, 'f'));
  EXPECT_TRUE(evaluate(longest).result.has_value());
}

// An answer counts as a value only if it has a value and no exceptionDetails. The second case
// shows that the key alone decides: its content is null and a value of 1 stands beside it, yet the
// page is refused.
TEST(NativeClicksEvaluation, ThrowsAndValuesThatCannotTravelAreUnsupportedPages) {
  const std::vector<std::pair<std::string, json>> cases = {
      {"exception", {{"result", {{"type", "object"}, {"subtype", "error"}}}, {"exceptionDetails", {{"text", "boom"}}}}},
      {"exception beside a value", {{"result", {{"type", "number"}, {"value", 1}}}, {"exceptionDetails", nullptr}}},
      {"undefined", {{"result", {{"type", "undefined"}}}}},
      {"function", {{"result", {{"type", "function"}, {"description", "() => 1"}}}}},
      {"no result", json::object()},
  };
  for (const auto& [name, evaluation] : cases) {
    SCOPED_TRACE(name);
    FakePage page;
    page.evaluation = evaluation;
    auto run = evaluate(page);
    ASSERT_FALSE(run.result.has_value());
    EXPECT_EQ(run.result.error(), AutomationErrorCode::UnsupportedPage);
  }
  // A script that yields null did give a value, unlike one that yields undefined, so this succeeds
  // with a JSON null.
  auto null_value = evaluate(page_answering(nullptr));
  ASSERT_TRUE(null_value.result.has_value());
  EXPECT_TRUE(null_value.result->is_null());
}

// Each command after the setup is answered with a protocol error. The count of one command beyond
// the setup shows that the first failure ends the evaluation, with no retry and no further step.
TEST(NativeClicksEvaluation, AFailingCallEndsWithItsOwnCode) {
  FakeDevtoolsServer server(testing::after_setup([](testing::FakeDevtoolsPeer& peer, const json& command) {
    peer.send({{"id", command["id"]}, {"error", {{"code", -32000}, {"message", "no frame"}}}});
  }));
  auto connection =
      connect_devtools(server.endpoint(), kSettings, MeetingProvider::GoogleMeet, kMeeting, platform::system_clock());
  ASSERT_TRUE(connection.has_value());
  auto result = evaluate_in_isolated_world(*connection, "1");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), AutomationErrorCode::ChannelBroken);
  EXPECT_EQ(server.received().size(), testing::kSetupCallCount + 1);
}

// The script is placed inside return (...), so it has to be a single expression. The constant
// declared before it is visible to the script through the enclosing function.
TEST(NativeClicksScript, TheScriptRunsInsideTheInputModeWrapper) {
  auto run = clicks(page_answering({{"ok", true}}), "leaveScript");
  ASSERT_TRUE(run.result.has_value());
  ASSERT_EQ(run.commands.size(), 3u);
  EXPECT_EQ(run.commands[2]["params"]["expression"],
            "(() => { const __vornaiCdpInputMode = true; return (leaveScript); })()");
}

TEST(NativeClicksScript, ValuesWithoutATargetArrayComeBackUnchangedWithNoClick) {
  // Clicks need a targets member that is an array. Null, an object, text and values that are no
  // object at all pass through as they are, and an empty array does not even bring the page to the
  // front.
  const std::vector<json> values = {
      {{"action", 0}},
      {{"action", 3}, {"targets", nullptr}},
      {{"ok", true}, {"targets", {{"x", 1}, {"y", 2}}}},
      {{"action", false}, {"targets", "none"}},
      true,
      4,
      {{"action", 0}, {"targets", json::array()}},
  };
  for (const auto& value : values) {
    SCOPED_TRACE(value.dump());
    auto run = clicks(page_answering(value));
    ASSERT_TRUE(run.result.has_value());
    EXPECT_EQ(json::parse(run.result->dump()), value);
    EXPECT_EQ(methods(run.commands).back(), "Runtime.evaluate");
    EXPECT_EQ(run.commands.size(), 3u);
  }
}

TEST(NativeClicksScript, FourTargetsArePressedAndReleasedInOrderAfterOneBringToFront) {
  json value = {{"action", true}, {"targets", targets_of(4)}};
  auto run = clicks(page_answering(value));
  ASSERT_TRUE(run.result.has_value());
  EXPECT_EQ(json::parse(run.result->dump()), value);
  ASSERT_EQ(run.commands.size(), 3u + 1 + 8);
  EXPECT_EQ(run.commands[3]["method"], "Page.bringToFront");
  EXPECT_EQ(run.commands[3]["params"], json::object());
  // Two events per target: even i is the press and odd i the release, and i / 2 picks the target.
  // For i = 5 that is the release of target 2, found at command 9 with x = 12.25.
  for (std::size_t i = 0; i < 8; ++i) {
    const auto& event = run.commands[4 + i];
    SCOPED_TRACE(i);
    EXPECT_EQ(event["method"], "Input.dispatchMouseEvent");
    EXPECT_EQ(event["sessionId"], kFakeSessionId);
    bool press = i % 2 == 0;
    const auto& target = value["targets"][i / 2];
    EXPECT_EQ(event["params"], json({{"type", press ? "mousePressed" : "mouseReleased"},
                                     {"x", target["x"]},
                                     {"y", target["y"]},
                                     {"button", "left"},
                                     {"buttons", press ? 1 : 0},
                                     {"clickCount", 1}}));
  }
}

// Four targets are the most that is accepted. The count is checked before the page is brought to
// the front, so a list that is too long leaves no click half done.
TEST(NativeClicksScript, FiveTargetsAreRefusedBeforeAnyInput) {
  auto run = clicks(page_answering({{"action", true}, {"targets", targets_of(5)}}));
  ASSERT_FALSE(run.result.has_value());
  EXPECT_EQ(run.result.error(), AutomationErrorCode::UnsupportedPage);
  EXPECT_EQ(methods(run.commands).back(), "Runtime.evaluate");
}

TEST(NativeClicksScript, CoordinatesAreCheckedPerTargetAfterTheEarlierOnesWereClicked) {
  struct Case {
    json bad;
    bool clicked;
  };
  // Both coordinates must be numbers from 0 to 100000, both ends included, so 100000 passes while
  // 100000.5 and -0.001 do not. In the last case 1e308 * 10 overflows to infinity, which
  // nlohmann::json writes as null.
  const std::vector<Case> cases = {
      {{{"x", 100000}, {"y", 0}}, true},
      {{{"x", 0}, {"y", 100000.0}}, true},
      {{{"x", 0.0}, {"y", 99999.75}}, true},
      {{{"x", 100000.5}, {"y", 0}}, false},
      {{{"x", -1}, {"y", 5}}, false},
      {{{"x", 5}, {"y", -0.001}}, false},
      {{{"x", "5"}, {"y", 5}}, false},
      {{{"y", 5}}, false},
      {{{"x", 5}, {"y", nullptr}}, false},
      {json::array({1, 2}), false},
      {{{"x", 1e308 * 10}, {"y", 5}}, false},
  };
  for (const auto& [bad, clicked] : cases) {
    SCOPED_TRACE(bad.dump());
    json targets = json::array({{{"x", 3.5}, {"y", 4.5}}, bad});
    auto run = clicks(page_answering({{"action", true}, {"targets", targets}}));
    EXPECT_EQ(run.result.has_value(), clicked);
    if (!clicked) {
      ASSERT_FALSE(run.result.has_value());
      EXPECT_EQ(run.result.error(), AutomationErrorCode::UnsupportedPage);
    }
    // Three evaluation calls, one Page.bringToFront and two events per clicked target give 8
    // commands when the second target is good and 6 when it is not.
    auto sent = methods(run.commands);
    // The first target is clicked in every case; the second only when it is in range.
    ASSERT_EQ(sent.size(), 3u + 1 + (clicked ? 4 : 2));
    EXPECT_EQ(run.commands[4]["params"]["x"], 3.5);
    if (clicked) {
      EXPECT_EQ(run.commands[6]["params"]["x"], bad["x"]);
      EXPECT_EQ(run.commands[6]["params"]["y"], bad["y"]);
    }
  }
}

TEST(NativeClicksScript, AFailedPressSendsNoRelease) {
  FakePage page = page_answering({{"action", true}, {"targets", targets_of(2)}});
  // Returning false leaves a command to the fake page's usual answer. Only the press at x = 11.25,
  // the second target, gets an error, so the first click goes through.
  page.on_other = [](testing::FakeDevtoolsPeer& peer, const json& command) {
    if (command["method"] != "Input.dispatchMouseEvent" || command["params"]["type"] != "mousePressed" ||
        command["params"]["x"] != 11.25)
      return false;
    peer.send({{"id", command["id"]}, {"error", {{"message", "no input"}}}});
    return true;
  };
  auto run = clicks(page);
  ASSERT_FALSE(run.result.has_value());
  EXPECT_EQ(run.result.error(), AutomationErrorCode::ChannelBroken);
  // The three events are press and release of the first target and the failed press of the second;
  // index 6 is therefore the last command.
  ASSERT_EQ(run.commands.size(), 3u + 1 + 3);
  EXPECT_EQ(run.commands[6]["params"]["type"], "mousePressed");
  EXPECT_EQ(run.commands[6]["params"]["x"], 11.25);
}

TEST(NativeClicksScript, AFailedBringToFrontClicksNothing) {
  FakePage page = page_answering({{"action", true}, {"targets", targets_of(1)}});
  page.on_other = [](testing::FakeDevtoolsPeer& peer, const json& command) {
    if (command["method"] != "Page.bringToFront") return false;
    peer.send({{"id", command["id"]}, {"error", {{"message", "gone"}}}});
    return true;
  };
  auto run = clicks(page);
  ASSERT_FALSE(run.result.has_value());
  EXPECT_EQ(run.result.error(), AutomationErrorCode::ChannelBroken);
  EXPECT_EQ(methods(run.commands).back(), "Page.bringToFront");
}

TEST(NativeClicksScript, AnOversizedWrappedScriptIsRefusedWithoutAnyCall) {
  // The size of the wrapper around an empty script. A script of limit - kWrapper + 1 spaces makes
  // the wrapped text exactly one byte longer than the limit, and the empty command list shows that
  // the size is checked before the frame tree is asked for.
  constexpr std::size_t kWrapper = std::string_view("(() => { const __vornaiCdpInputMode = true; return (); })()").size();
  auto too_large = clicks(FakePage{}, std::string(kMaxDevtoolsMessageBytes - kWrapper + 1, ' '));
  ASSERT_FALSE(too_large.result.has_value());
  EXPECT_EQ(too_large.result.error(), AutomationErrorCode::MessageTooLarge);
  EXPECT_TRUE(too_large.commands.empty());
}

}  // namespace
}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
