/*
 * Evaluates scripts in the bot page and turns the clicks they ask for into browser mouse input. An
 * evaluation takes three calls in a fixed order, as each needs the previous answer: the frame tree
 * gives the main frame's id, the isolated world made in that frame gives a context id, and the
 * expression runs in that context. An unusable id counts as a broken channel, an unusable script
 * result as an unsupported page. The click runner builds on this and returns the script's own
 * value after pressing.
 */
#include "local_meeting_bot_automation/devtools/script_evaluation.hpp"

#include <cmath>
#include <optional>
#include <string>

#include "platform/error.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

using platform::WipedJson;

// The script lands inside `return (...)`, so `f()` becomes `(() => { const __vornaiCdpInputMode =
// true; return (f()); })()`. It must be one expression: a trailing semicolon would be a syntax
// error.
constexpr std::string_view kWrapperHead = "(() => { const __vornaiCdpInputMode = true; return (";
constexpr std::string_view kWrapperTail = "); })()";

// Copies by pointer and length, because a view need not end in a null byte.
WipedJson::string_t wiped(std::string_view text) { return WipedJson::string_t(text.data(), text.size()); }

// A coordinate the input domain may receive: a JSON number, finite, inside the page's reach.
std::optional<double> click_coordinate(const WipedJson& target, std::string_view key) {
  if (!target.is_object()) return std::nullopt;
  auto found = target.find(wiped(key));
  if (found == target.end() || !found->is_number()) return std::nullopt;
  double value = found->get<double>();
  // Both limits are inclusive: 0 and 100000 pass, -0.5 and 100000.5 do not. NaN compares false
  // against either limit, so it needs the finite check.
  if (!std::isfinite(value) || value < 0 || value > kMaxNativeClickCoordinate) return std::nullopt;
  return value;
}

// `buttons` is the mask of buttons held after the event: 1 for the left one on a press, 0 on the
// release. "button" names the one that changed, so it stays "left" for both.
WipedJson mouse_event(std::string_view type, double x, double y, int buttons) {
  WipedJson event = WipedJson::object();
  event["type"] = wiped(type);
  event["x"] = x;
  event["y"] = y;
  event["button"] = "left";
  event["buttons"] = buttons;
  event["clickCount"] = 1;
  return event;
}

}  // namespace

CdpResult evaluate_in_isolated_world(CdpConnection& connection, std::string_view expression) {
  auto tree = TRY(cdp_call_in_session(connection, "Page.getFrameTree", WipedJson::object()));
  // Points into `tree`, which therefore has to outlive the uses of `frame_id` and `frame`.
  const WipedJson* frame_id = nullptr;
  if (tree.is_object() && tree.contains("frameTree") && tree["frameTree"].is_object() &&
      tree["frameTree"].contains("frame") && tree["frameTree"]["frame"].is_object() &&
      tree["frameTree"]["frame"].contains("id"))
    frame_id = &tree["frameTree"]["frame"]["id"];
  auto frame = is_ascii_id_128(frame_id);
  if (!frame || frame->empty()) return failed(AutomationErrorCode::ChannelBroken);

  WipedJson world_params = WipedJson::object();
  world_params["frameId"] = wiped(*frame);
  world_params["worldName"] = wiped(kIsolatedWorldName);
  // Spelled as the browser's protocol spells it.
  world_params["grantUniveralAccess"] = false;
  auto world = TRY(cdp_call_in_session(connection, "Page.createIsolatedWorld", std::move(world_params)));
  if (!world.is_object() || !world.contains("executionContextId")) return failed(AutomationErrorCode::ChannelBroken);
  const auto& context_id = world["executionContextId"];
  if (!context_id.is_number_unsigned() || context_id.get<std::uint64_t>() == 0)
    return failed(AutomationErrorCode::ChannelBroken);

  WipedJson evaluate = WipedJson::object();
  evaluate["expression"] = wiped(expression);
  evaluate["contextId"] = context_id.get<std::uint64_t>();
  evaluate["awaitPromise"] = true;
  // Without this an object would come back as a remote handle with no "value" to read.
  evaluate["returnByValue"] = true;
  evaluate["userGesture"] = true;
  auto evaluated = TRY(cdp_call_in_session(connection, "Runtime.evaluate", std::move(evaluate)));
  if (!evaluated.is_object() || evaluated.contains("exceptionDetails") || !evaluated.contains("result"))
    return failed(AutomationErrorCode::UnsupportedPage);
  auto& remote = evaluated["result"];
  // A script that yields `undefined` also ends here, since the protocol sends no "value" for it.
  if (!remote.is_object() || !remote.contains("value")) return failed(AutomationErrorCode::UnsupportedPage);
  return std::move(remote["value"]);
}

CdpResult run_script_with_native_clicks(CdpConnection& connection, std::string_view script) {
  if (kWrapperHead.size() + script.size() + kWrapperTail.size() > kMaxDevtoolsMessageBytes)
    return failed(AutomationErrorCode::MessageTooLarge);
  WipedJson::string_t expression;
  // Reserving the full length keeps the appends from reallocating and leaving partial copies
  // behind.
  expression.reserve(kWrapperHead.size() + script.size() + kWrapperTail.size());
  expression.append(kWrapperHead).append(script).append(kWrapperTail);
  auto value = TRY(evaluate_in_isolated_world(connection, std::string_view(expression.data(), expression.size())));

  // A value without a "targets" array asks for no clicks and goes back unchanged.
  if (!value.is_object() || !value.contains("targets") || !value["targets"].is_array()) return value;
  const auto& targets = value["targets"];
  // Checked before the first press, so a list of five is refused with nothing clicked.
  if (targets.size() > kMaxNativeClickTargets) return failed(AutomationErrorCode::UnsupportedPage);
  if (targets.empty()) return value;

  TRY(cdp_call_in_session(connection, "Page.bringToFront", WipedJson::object()));
  for (const auto& target : targets) {
    auto x = click_coordinate(target, "x");
    auto y = click_coordinate(target, "y");
    // Each point is checked just before its own press. With a good first target and a second at x
    // = -1, the first is clicked and the call then fails.
    if (!x || !y) return failed(AutomationErrorCode::UnsupportedPage);
    TRY(cdp_call_in_session(connection, "Input.dispatchMouseEvent", mouse_event("mousePressed", *x, *y, 1)));
    TRY(cdp_call_in_session(connection, "Input.dispatchMouseEvent", mouse_event("mouseReleased", *x, *y, 0)));
  }
  return value;
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
