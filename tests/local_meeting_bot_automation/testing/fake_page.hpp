#pragma once

// A bot page behind the fake DevTools server: its frame tree, its isolated world and its answer to the evaluation,
// each replaceable per case. Every other command is answered with an empty result unless `on_other` answers it.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "local_meeting_bot_automation/testing/fake_devtools_server.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation::testing {

inline constexpr const char* kFakeFrameId = "MAIN-FRAME";
inline constexpr int kFakeContextId = 7;

struct FakePage {
  nlohmann::json frame_tree = {{"frameTree", {{"frame", {{"id", kFakeFrameId}, {"url", "about:blank"}}}}}};
  nlohmann::json world = {{"executionContextId", kFakeContextId}};
  // Runtime.evaluate's result: a value by default.
  nlohmann::json evaluation = {{"result", {{"type", "object"}, {"value", nlohmann::json::object()}}}};
  // Answers a command itself when it returns true.
  std::function<bool(FakeDevtoolsPeer&, const nlohmann::json&)> on_other;
};

// The evaluation's result for a value returned by value.
inline nlohmann::json evaluated_value(nlohmann::json value) {
  return {{"result", {{"type", "object"}, {"value", std::move(value)}}}};
}

inline FakeDevtoolsServer::Script fake_page(FakePage page) {
  return after_setup([page = std::move(page)](FakeDevtoolsPeer& peer, const nlohmann::json& command) {
    std::string method = command.value("method", "");
    if (method == "Page.getFrameTree") {
      peer.answer(command, page.frame_tree);
    } else if (method == "Page.createIsolatedWorld") {
      peer.answer(command, page.world);
    } else if (method == "Runtime.evaluate") {
      peer.answer(command, page.evaluation);
    } else if (!page.on_other || !page.on_other(peer, command)) {
      peer.answer(command);
    }
  });
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation::testing
