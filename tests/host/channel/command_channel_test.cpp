#include "host/channel/command_channel.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/testing/fake_application.hpp"

namespace vornai_vizez_desktop::host {
namespace {

using Json = nlohmann::json;

constexpr const char* kAssetPage = "vornai://localhost/index.html?ui=x";
constexpr const char* kCorePage = "http://127.0.0.1:8765/live";

struct Sent {
  std::string window;
  std::string page;
  std::string text;
};

// A program's channel on the fake shell, with windows "main" and "summary-panel", the real grants and routes
// that record what ran. Every message is sent, then the loop ends; the replies come back in order.
struct Channel {
  context::AppContext app_context = context::build_app_context({});
  shell::StateRegistry states;
  platform::TaskRuntime runtime;
  CommandHost host{states, runtime};
  std::vector<std::string> ran;
  std::vector<CommandRoute> routes{
      {"hide_live_panel", CommandRuns::Sync,
       [this](CommandInvocation& call) -> Result<Json> {
         auto panel = TRY(call.arguments.text("panel"));
         ran.push_back("hide_live_panel " + panel + " from " + call.window_label());
         return Json{{"hidden", panel}};
       }},
      // Never reached: the shell's own command of that name comes first.
      {"plugin:event|emit", CommandRuns::Sync,
       [this](CommandInvocation&) -> Result<Json> {
         ran.push_back("routed emit");
         return nullptr;
       }},
  };
  std::unique_ptr<shell::FakeApplication> app;

  Channel() {
    shell::Builder builder;
    builder.command_handler = [this](shell::Application& application, shell::ChannelCall call) {
      handle_channel_call(application, app_context, routes, host, std::move(call));
    };
    shell::WindowSpec main;
    main.label = "main";
    shell::WindowSpec panel;
    panel.label = "summary-panel";
    builder.startup_windows = {main, panel};
    app = std::make_unique<shell::FakeApplication>(std::move(builder));
  }

  // Runs `body` on the loop once the windows exist, until it ends the loop.
  void run(std::function<void()> body) {
    app->run([&body](shell::Application&, shell::RunEvent& event) {
      if (event.kind == shell::RunEventKind::Ready) body();
    });
  }

  // Each reply in the place of its message (dialogs answer later than the rest).
  std::vector<Json> exchange(const std::vector<Sent>& messages) {
    std::vector<Json> replies(messages.size());
    run([&] {
      for (std::size_t i = 0; i < messages.size(); ++i) {
        app->page_sends(messages[i].window, messages[i].page, messages[i].text,
                        [&replies, i](std::string envelope) { replies[i] = Json::parse(envelope); });
      }
      app->post([this] { app->post([this] { app->exit(0); }); });
    });
    return replies;
  }
};

std::string message(std::string_view command, Json args = Json::object()) {
  return Json{{"command", command}, {"args", std::move(args)}}.dump();
}

Json rejected(std::string text) {
  return Json{{"ok", false}, {"error", std::move(text)}};
}
Json resolved(Json value) {
  return Json{{"ok", true}, {"value", std::move(value)}};
}

TEST(CommandChannel, AdmitsByWindowAndOriginThenRunsBuiltInsThenRoutesThenNotFound) {
  const std::string deep = std::string(70, '[') + std::string(70, ']');
  struct Case {
    Sent sent;
    Json reply;
  };
  const std::vector<Case> cases{
      // Admission comes first, for granted and unknown names alike.
      {{"main", kAssetPage, message("minimize_live_panel")},
       rejected("Command minimize_live_panel not allowed by ACL")},
      {{"main", kAssetPage, message("nope")}, rejected("Command nope not allowed by ACL")},
      {{"summary-panel", kAssetPage, message("minimize_live_panel")},
       rejected("Command minimize_live_panel not found")},
      // The origin is the page's, as the window's web view committed it.
      {{"main", "http://127.0.0.1:8766/", message("plugin:event|emit", {{"event", "a"}, {"payload", 1}})},
       rejected("Command plugin:event|emit not allowed by ACL")},
      {{"main", "http://localhost:8765/", message("plugin:event|emit", {{"event", "a"}, {"payload", 1}})},
       rejected("Command plugin:event|emit not allowed by ACL")},
      {{"main", "data:text/html,x", message("plugin:dialog|open", {{"directory", true}})},
       rejected("Command plugin:dialog|open not allowed by ACL")},
      {{"main", "", message("plugin:event|listen", {{"event", "a"}})},
       rejected("Command plugin:event|listen not allowed by ACL")},
      // A granted route runs with its window; one outside this window's grants never does.
      {{"summary-panel", kCorePage, message("hide_live_panel", {{"panel", "summary"}})},
       resolved({{"hidden", "summary"}})},
      {{"recording-control", kAssetPage, message("hide_live_panel", {{"panel", "translation"}})},
       resolved({{"hidden", "translation"}})},
      {{"main", kAssetPage, message("hide_live_panel")},
       rejected(
           "invalid args `panel` for command `hide_live_panel`: command hide_live_panel missing required key panel")},
      {{"summary-panel", kAssetPage, message("start_dragging")}, rejected("Command start_dragging not allowed by ACL")},
      // Built-ins are the shell's own, before any route of the same name.
      {{"main", kAssetPage, message("plugin:event|emit", {{"event", "a"}, {"payload", {{"x", 1}}}})},
       resolved(nullptr)},
      {{"main", kAssetPage, message("plugin:event|listen", {{"event", "bad name"}})},
       rejected("invalid args `event` for command `plugin:event|listen`: Event name must include only alphanumeric "
                "characters, `-`, `/`, `:` and `_`, at most 128")},
      {{"main", kAssetPage, message("plugin:event|emit", {{"event", "a"}})},
       rejected("invalid args `payload` for command `plugin:event|emit`: command plugin:event|emit missing required "
                "key payload")},
      {{"main", kAssetPage, message("plugin:event|emit", {{"event", "a"}, {"payload", std::string(262'200, 'x')}})},
       rejected("event_payload_too_large")},
      {{"main", kAssetPage, message("plugin:window|start_dragging")},
       rejected("Command plugin:window|start_dragging not allowed by ACL")},
      {{"summary-panel", kAssetPage, message("plugin:window|start_dragging")}, resolved(nullptr)},
      {{"summary-panel", kAssetPage, message("plugin:window|start_resize_dragging", {{"direction", "southwest"}})},
       resolved(nullptr)},
      {{"summary-panel", kAssetPage, message("plugin:window|start_resize_dragging", {{"direction", "up"}})},
       rejected("invalid args `direction` for command `plugin:window|start_resize_dragging`: unknown variant `up`, "
                "expected one of `north`, `northeast`, `east`, `southeast`, `south`, `southwest`, `west`, "
                "`northwest`")},
      {{"main", kAssetPage,
        message("plugin:dialog|message", {{"message", "Move?"},
                                          {"title", "Data"},
                                          {"kind", "warning"},
                                          {"okLabel", "移動"},
                                          {"cancelLabel", "Cancel"}})},
       resolved(true)},
      {{"main", kAssetPage, message("plugin:dialog|message", {{"message", "x"}, {"kind", "question"}})},
       rejected("invalid args `kind` for command `plugin:dialog|message`: unknown variant `question`, expected one "
                "of `info`, `warning`, `error`")},
      {{"main", kAssetPage,
        message("plugin:dialog|open", {{"title", "Folder"}, {"directory", true}, {"multiple", false}})},
       resolved("/home/u/data")},
      {{"main", kAssetPage, message("plugin:dialog|open", {{"title", "File"}})},
       rejected("invalid args `directory` for command `plugin:dialog|open`: only a folder can be chosen")},
      // The message itself is checked before anything else looks at it.
      {{"main", kAssetPage, "not json"}, rejected("command_message_invalid")},
      {{"main", kAssetPage, R"({"command":"nope","args":[]})"}, rejected("command_message_invalid")},
      {{"main", kAssetPage, R"({"command":7,"args":{}})"}, rejected("command_message_invalid")},
      {{"main", kAssetPage, R"({"command":"nope","args":{"x":)" + deep + "}}"}, rejected("command_message_too_deep")},
      {{"main", kAssetPage, message("nope", {{"x", std::string(1'048'600, 'x')}})},
       rejected("command_message_too_large")},
  };
  Channel channel;
  channel.app->answer_dialogs(true, "/home/u/data");
  std::vector<Sent> sent;
  for (const auto& c : cases) sent.push_back(c.sent);
  const auto replies = channel.exchange(sent);
  ASSERT_EQ(replies.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(replies[i], cases[i].reply) << cases[i].sent.window << " " << cases[i].sent.text.substr(0, 120);
  }
  EXPECT_EQ(channel.ran, (std::vector<std::string>{"hide_live_panel summary from summary-panel",
                                                   "hide_live_panel translation from recording-control"}));
  const auto log = channel.app->log();
  auto logged = [&log](const std::string& line) { return std::ranges::find(log, line) != log.end(); };
  EXPECT_TRUE(logged("start_dragging summary-panel"));
  EXPECT_TRUE(logged("start_resize_dragging summary-panel 5"));
  EXPECT_TRUE(logged("message-dialog main Data|Move?|移動|Cancel"));
  EXPECT_TRUE(logged("folder-dialog main Folder"));
  EXPECT_FALSE(logged("start_dragging main"));
}

TEST(CommandChannel, SubscriptionsBelongToTheirWindowAndPageAndEmissionsCarryThePayloadAsData) {
  Channel channel;
  auto& app = *channel.app;
  const std::string payload = R"({"text":"a \"quoted\" \\ </script> 会議"})";
  std::vector<Json> replies;
  auto send = [&](std::string window, std::string text) {
    app.page_sends(std::move(window), kAssetPage, std::move(text),
                   [&replies](std::string envelope) { replies.push_back(Json::parse(envelope)); });
  };
  std::vector<std::uint64_t> main_ids;
  std::vector<std::uint64_t> after_unlisten;
  std::vector<std::uint64_t> after_new_page;
  channel.run([&] {
    send("main", message("plugin:event|listen", {{"event", "notes:changed"}}));
    send("main", message("plugin:event|listen", {{"event", "notes:changed"}}));
    send("summary-panel",
         message("plugin:event|emit", {{"event", "notes:changed"}, {"payload", Json::parse(payload)}}));
    app.post([&] {
      main_ids = app.subscribers("main", "notes:changed");
      // Another window cannot end main's subscription; main can.
      send("summary-panel",
           message("plugin:event|unlisten", {{"event", "notes:changed"}, {"eventId", main_ids.at(0)}}));
      send("main", message("plugin:event|unlisten", {{"event", "notes:changed"}, {"eventId", main_ids.at(0)}}));
      app.post([&] {
        after_unlisten = app.subscribers("main", "notes:changed");
        app.new_page("main");
        app.post([&] {
          after_new_page = app.subscribers("main", "notes:changed");
          app.exit(0);
        });
      });
    });
  });
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_EQ(replies[0], resolved(main_ids.at(0)));
  EXPECT_EQ(replies[1], resolved(main_ids.at(1)));
  EXPECT_EQ(replies[2], resolved(nullptr));
  EXPECT_EQ(replies[3], resolved(nullptr));
  EXPECT_EQ(replies[4], resolved(nullptr));
  EXPECT_EQ(after_unlisten, std::vector<std::uint64_t>{main_ids.at(1)});
  EXPECT_TRUE(after_new_page.empty());
  const std::string delivered = Json::parse(payload).dump();
  const auto log = app.log();
  EXPECT_NE(std::ranges::find(log, "emit main notes:changed " + delivered), log.end());
  EXPECT_NE(std::ranges::find(log, "emit summary-panel notes:changed " + delivered), log.end());
}

TEST(CommandChannel, AReplyReachesThePageWithItsKeysInTheOrderItsCommandGaveThem) {
  Channel channel;
  channel.routes.push_back(
      {"get_meeting_bot_handoff", CommandRuns::Sync, [](CommandInvocation&) -> Result<nlohmann::ordered_json> {
         return nlohmann::ordered_json{{"schemaVersion", 1}, {"enabled", false}};
       }});
  std::string envelope;
  channel.run([&] {
    channel.app->page_sends("main", kAssetPage, message("get_meeting_bot_handoff"),
                            [&envelope](std::string text) { envelope = std::move(text); });
    channel.app->post([&] { channel.app->exit(0); });
  });
  EXPECT_EQ(envelope, R"({"ok":true,"value":{"schemaVersion":1,"enabled":false}})");
}

}  // namespace
}  // namespace vornai_vizez_desktop::host
