#include "dispatch/command_dispatch.hpp"

#include <gtest/gtest.h>

#include <future>
#include <vector>

namespace vornai_vizez_desktop::host {
namespace {

struct Answer {
  bool resolved = false;
  nlohmann::json value;
  std::string rejection;
};

// Routes shaped like the program's: arguments obtained in order, each failure ending the call.
struct Fixture {
  shell::StateRegistry states;
  platform::TaskRuntime runtime;
  CommandHost host{states, runtime};
  std::vector<std::string> ran;

  std::vector<CommandRoute> routes() {
    return {
        {"begin_live_panel_resize", CommandRuns::Sync,
         [this](CommandInvocation& call) -> Result<nlohmann::json> {
           auto direction = TRY(call.arguments.text("direction"));
           auto x = TRY(call.arguments.number("pointerX"));
           auto y = TRY(call.arguments.number("pointerY"));
           ran.push_back("resize " + direction + " " + nlohmann::json(x).dump() + " " + nlohmann::json(y).dump());
           return nullptr;
         }},
        {"nudge_live_panel_position", CommandRuns::Sync,
         [this](CommandInvocation& call) -> Result<nlohmann::json> {
           TRY(call.arguments.number("offsetX"));
           TRY(call.arguments.number("offsetY"));
           ran.push_back("nudge");
           return nullptr;
         }},
        {"cancel_application_exit", CommandRuns::Sync,
         [this](CommandInvocation& call) -> Result<nlohmann::json> {
           auto lease = TRY(call.arguments.unsigned_integer("lease"));
           ran.push_back("cancel " + std::to_string(lease));
           if (lease == 0) return fail("application_close_lease_invalid");
           return nullptr;
         }},
        {"show_live_panel", CommandRuns::Task,
         [this](CommandInvocation& call) -> Result<nlohmann::json> {
           auto panel = TRY(call.arguments.text("panel"));
           ran.push_back("show " + panel + " from " + call.window_label());
           return nlohmann::json{{"state", "unavailable"}};
         }},
    };
  }

  std::pair<bool, Answer> call(std::string name, nlohmann::json arguments, std::string window = "main") {
    auto answer = std::make_shared<std::promise<Answer>>();
    CommandCall call{std::move(name), std::move(arguments), std::move(window),
                     CommandReply([answer](nlohmann::json v) { answer->set_value({true, std::move(v), ""}); },
                                  [answer](std::string t) { answer->set_value({false, nullptr, std::move(t)}); })};
    auto table = routes();
    bool handled = dispatch_command(table, std::move(call), host);
    if (!handled) return {false, {}};
    return {true, answer->get_future().get()};
  }
};

TEST(CommandDispatch, ObtainsArgumentsInOrderAndAnswersEachCallOnce) {
  struct Case {
    std::string name;
    nlohmann::json arguments;
    bool handled;
    std::string rejection;  // empty: resolved
    std::vector<std::string> ran;
  };
  const std::vector<Case> cases = {
      {"begin_live_panel_resize", {{"direction", "East"}, {"pointerX", 100}, {"pointerY", 2.5}}, true, "",
       {"resize East 100.0 2.5"}},
      {"begin_live_panel_resize", {{"direction", "East"}, {"pointerX", "100"}, {"pointerY", 1}}, true,
       "invalid args `pointerX` for command `begin_live_panel_resize`: invalid type: string \"100\", expected f64", {}},
      {"begin_live_panel_resize", {{"pointerX", 1}, {"pointerY", 1}}, true,
       "invalid args `direction` for command `begin_live_panel_resize`: command begin_live_panel_resize missing "
       "required key direction",
       {}},
      {"nudge_live_panel_position", nlohmann::json::object(), true,
       "invalid args `offsetX` for command `nudge_live_panel_position`: command nudge_live_panel_position missing "
       "required key offsetX",
       {}},
      {"nudge_live_panel_position", {{"offsetX", 1}, {"offsetY", -2}, {"extra", "ignored"}}, true, "", {"nudge"}},
      {"cancel_application_exit", {{"lease", 1.5}}, true,
       "invalid args `lease` for command `cancel_application_exit`: invalid type: floating point `1.5`, expected u64",
       {}},
      {"cancel_application_exit", {{"lease", -1}}, true,
       "invalid args `lease` for command `cancel_application_exit`: invalid value: integer `-1`, expected u64", {}},
      {"cancel_application_exit", {{"lease", 0}}, true, "application_close_lease_invalid", {"cancel 0"}},
      {"cancel_application_exit", {{"lease", 18446744073709551615ull}}, true, "", {"cancel 18446744073709551615"}},
      {"Show_live_panel", {{"panel", "summary"}}, false, "", {}},
      {"show_live_panel ", {{"panel", "summary"}}, false, "", {}},
      {"minimize_live_panel", nlohmann::json::object(), false, "", {}},
      {"show_live_panel", {{"panel", "summary"}}, true, "", {"show summary from main"}},
      {"show_live_panel", {{"panel", 3}}, true,
       "invalid args `panel` for command `show_live_panel`: invalid type: integer `3`, expected a string", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.arguments.dump());
    Fixture fixture;
    auto [handled, answer] = fixture.call(c.name, c.arguments);
    ASSERT_EQ(handled, c.handled);
    fixture.runtime.shutdown(platform::system_clock(), std::chrono::seconds(2));
    EXPECT_EQ(fixture.ran, c.ran);
    if (!handled) continue;
    EXPECT_EQ(answer.resolved, c.rejection.empty());
    EXPECT_EQ(answer.rejection, c.rejection);
  }
}

TEST(CommandDispatch, ShellRejectionTexts) {
  EXPECT_EQ(command_not_allowed_text("focus_main_window"), "Command focus_main_window not allowed by ACL");
  EXPECT_EQ(command_not_found_text("minimize_live_panel"), "Command minimize_live_panel not found");
}

TEST(CommandReply, AnswersOnlyOnce) {
  int resolved = 0, rejected = 0;
  CommandReply reply([&](nlohmann::json) { ++resolved; }, [&](std::string) { ++rejected; });
  reply.reject("first");
  reply.resolve(nullptr);
  reply.reject("second");
  EXPECT_EQ(rejected, 1);
  EXPECT_EQ(resolved, 0);
  EXPECT_TRUE(reply.answered());
}

TEST(CommandDispatch, ATaskAfterShutdownIsRejectedNotLost) {
  Fixture fixture;
  fixture.runtime.shutdown(platform::system_clock(), std::chrono::seconds(0));
  auto [handled, answer] = fixture.call("show_live_panel", {{"panel", "summary"}});
  EXPECT_TRUE(handled);
  EXPECT_EQ(answer.rejection, "task_runtime_stopped");
}

}  // namespace
}  // namespace vornai_vizez_desktop::host
