/*
 * Drives the four handoff commands through the real dispatcher and compares their JSON answers and
 * rejections. A scripted network and a manual clock stand behind the handoff, so codes, expiry
 * times and arriving requests are fixed. The commands share one handoff held in the state
 * registry: start opens it, an arriving request fills it, take empties it and stop closes it. Each
 * test therefore builds its own world and depends on the order of its calls.
 */
#include "meeting_bot/meeting_bot_handoff/handoff_commands.hpp"

#include <gtest/gtest.h>

#include "meeting_bot/meeting_bot_handoff/handoff_world.hpp"
#include "platform/task_runtime.hpp"
#include "shell/state_registry.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

using namespace testing;

// A command that answers JSON null still sets value, so null differs from no answer at all; after
// a rejection value stays empty.
struct Answer {
  std::optional<nlohmann::ordered_json> value;
  std::string rejection;
};

// The order of the members matters: host is built from states and runtime, and the handoff held in
// states is built from clock and scripted, which are therefore destroyed after the registry.
struct Commands {
  platform::ManualClock clock{true, 1'767'225'600'000};
  ScriptedNetwork scripted;
  shell::StateRegistry states;
  platform::TaskRuntime runtime;
  host::CommandHost host{states, runtime};
  std::vector<host::CommandRoute> routes = meeting_bot_handoff_command_routes();

  Commands() {
    states.manage(std::make_shared<MeetingBotHandoff>(clock, scripted.network()));
    states.manage(std::make_shared<context::ServiceSettings>(handoff_settings()));
  }

  // The reply callbacks write into a local by reference, so this works only for commands that
  // answer before the dispatch returns. The dispatch must find a route even for a refused window,
  // which shows that the refusal is the command's own and not a missing route.
  Answer call(const std::string& name, const std::string& window = "main") {
    Answer answer;
    host::CommandCall command{name, nlohmann::json::object(), window,
                              host::CommandReply([&](nlohmann::ordered_json v) { answer.value = std::move(v); },
                                                 [&](std::string t) { answer.rejection = std::move(t); })};
    EXPECT_TRUE(host::dispatch_command(routes, std::move(command), host)) << name;
    return answer;
  }
};

// Every record in its own key order.
constexpr std::string_view kClosed =
    R"({"schemaVersion":1,"enabled":false,"expiresAtMs":null,"pending":false,"accepted":false})";

TEST(HandoffCommands, AnswerMainWithTheHandoffsRecords) {
  Commands commands;
  auto started = commands.call("start_meeting_bot_handoff");
  ASSERT_TRUE(started.value) << started.rejection;
  // The expiry is the clock's start plus 300 seconds: 1767225600000 + 300000 = 1767225900000.
  EXPECT_EQ(started.value->dump(), R"({"code":"a0a1a2a3a4a5a6a7a8a9aaabacadaeaf","expiresAtMs":1767225900000})");
  EXPECT_EQ(commands.call("get_meeting_bot_handoff").value->dump(),
            R"({"schemaVersion":1,"enabled":true,"expiresAtMs":1767225900000,"pending":false,"accepted":false})");
  EXPECT_EQ(commands.call("take_meeting_bot_handoff").value, nlohmann::ordered_json(nullptr));

  // The bearer token is the code that start answered above; with another one the request would be
  // refused and nothing would be pending.
  auto peer = std::make_shared<ScriptedPeer>(
      commands.clock, std::deque<PeerStep>{send(post(kValidBody, "Bearer a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"))});
  commands.scripted.arrive({platform::AcceptOutcome::connection, true, peer});
  // The exchange has to be over before the record is read, or pending could still be false.
  ASSERT_TRUE(commands.scripted.wait_idle());
  EXPECT_EQ(commands.call("get_meeting_bot_handoff").value->dump(),
            R"({"schemaVersion":1,"enabled":true,"expiresAtMs":1767225900000,"pending":true,"accepted":true})");
  EXPECT_EQ(commands.call("take_meeting_bot_handoff").value->dump(),
            R"({"schemaVersion":1,"service":"google_meet","meetingUrl":"https://meet.google.com/abc-defg-hij"})");
  // The first take cleared the draft, so a second one finds nothing.
  EXPECT_EQ(commands.call("take_meeting_bot_handoff").value, nlohmann::ordered_json(nullptr));

  EXPECT_EQ(commands.call("stop_meeting_bot_handoff").value, nlohmann::ordered_json(nullptr));
  EXPECT_EQ(commands.call("get_meeting_bot_handoff").value->dump(), kClosed);
}

TEST(HandoffCommands, RefuseEveryOtherWindowAndChangeNothing) {
  Commands commands;
  // "Main" and the empty label show that the window must match exactly, including case.
  for (const std::string window : {"summary-panel", "translation-panel", "recording-control", "Main", ""}) {
    for (const std::string name : {"start_meeting_bot_handoff", "stop_meeting_bot_handoff", "get_meeting_bot_handoff",
                                   "take_meeting_bot_handoff"}) {
      auto answer = commands.call(name, window);
      EXPECT_FALSE(answer.value) << name << " from " << window;
      EXPECT_EQ(answer.rejection, kMeetingBotCommandNotAllowed) << name << " from " << window;
    }
  }
  EXPECT_EQ(commands.call("get_meeting_bot_handoff").value->dump(), kClosed);
  // The loop above only met a closed handoff. Opening it from main shows that a refused stop
  // leaves an open one alone.
  ASSERT_TRUE(commands.call("start_meeting_bot_handoff").value);
  EXPECT_EQ(commands.call("stop_meeting_bot_handoff", "summary-panel").rejection, kMeetingBotCommandNotAllowed);
  EXPECT_TRUE(commands.call("get_meeting_bot_handoff").value->at("enabled").get<bool>()) << "still open";
}

TEST(HandoffCommands, StartAnswersTheHandoffsErrorText) {
  Commands commands;
  // Has to be set before start, which is when the listener is opened.
  commands.scripted.listen_failure = platform::ListenFailure::bind;
  EXPECT_EQ(commands.call("start_meeting_bot_handoff").rejection, kHandoffPortUnavailable);
  EXPECT_EQ(commands.call("get_meeting_bot_handoff").value->dump(), kClosed);
}

}  // namespace
}  // namespace vornai_vizez_desktop::meeting_bot
