/*
 * Judges browser events that could take the bot's page somewhere the meeting policy does not
 * allow, and answers those that need it. `police_event` chooses the handling by the event's
 * "method" and passes the parameters on to a helper where one exists. A breach sets `violation` in
 * the shared connection state, which nothing here clears, while the function can still return
 * success. An error code is returned separately, so a caller has to look at both.
 */
#include <string_view>

#include "local_meeting_bot_automation/devtools/cdp_state.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

using platform::WipedJson;

// Null passes straight through, so lookups can be nested without a check at each level, as in
// `member(member(params, "request"), "url")`.
const WipedJson* member(const WipedJson* object, std::string_view key) {
  return object == nullptr ? nullptr : platform::object_member(*object, key);
}

// A text member as a view; anything else reads as `fallback`.
std::optional<std::string_view> text_member(const WipedJson* object, std::string_view key) {
  const WipedJson* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  // The view points into the event's own storage and is valid only while that event lives.
  const auto& text = value->get_ref<const WipedJson::string_t&>();
  return std::string_view(text.data(), text.size());
}

std::string_view text_or_empty(const WipedJson* object, std::string_view key) {
  return text_member(object, key).value_or(std::string_view{});
}

void stop_loading(CdpConnection& connection) {
  auto& state = connection.state();
  // The violation is latched whether or not the browser hears this.
  (void)cdp_send(connection, "Page.stopLoading", WipedJson::object(), state.session_id);
}

// A paused request waits in the browser until it is continued or failed by its id. Without a
// usable id no answer can be addressed, so that case ends with an error instead of a reply.
std::expected<void, AutomationErrorCode> police_paused_request(CdpConnection& connection, const WipedJson& event,
                                                               const WipedJson* params) {
  auto& state = connection.state();
  auto request_id = is_ascii_id_256(member(params, "requestId"));
  if (!request_id) return std::unexpected(AutomationErrorCode::PolicyViolation);
  // The reply goes to the session that paused the request.
  std::string_view session = text_member(&event, "sessionId").value_or(state.session_id);
  std::string_view url = text_or_empty(member(params, "request"), "url");
  // An absent "resourceType" compares unequal, so such a request is failed like a script or an
  // image.
  bool document = text_member(params, "resourceType") == std::optional<std::string_view>("Document");
  WipedJson reply = {{"requestId", WipedJson::string_t(request_id->data(), request_id->size())}};
  if (document && is_navigation_allowed(state.settings, state.policy, url))
    return cdp_send(connection, "Fetch.continueRequest", std::move(reply), session);
  // `reply` was moved from only in the branch that returned, so it still holds the request id
  // here.
  reply["errorReason"] = "BlockedByClient";
  TRY(cdp_send(connection, "Fetch.failRequest", std::move(reply), session));
  state.violation = true;
  return {};
}

// Targets of other types are left alone. A page with a malformed id cannot be named in a close
// command, so it only sets the flag.
void police_created_target(CdpConnection& connection, const WipedJson* params) {
  auto& state = connection.state();
  const WipedJson* info = member(params, "targetInfo");
  if (text_member(info, "type") != std::optional<std::string_view>("page")) return;
  auto target = is_ascii_id_128(member(info, "targetId"));
  if (!target) {
    state.violation = true;
    return;
  }
  // The bot's own page must pass here, or the code below would close it.
  if (*target == state.target_id) return;
  (void)cdp_send(connection, "Target.closeTarget",
                 WipedJson{{"targetId", WipedJson::string_t(target->data(), target->size())}});
  // The window the browser opens at its start is closed without blame; anything opened by a page is not.
  bool start_window = text_member(info, "url") == std::optional<std::string_view>("about:blank") &&
                      member(info, "openerId") == nullptr;
  // A page at "about:blank" without "openerId" is closed and the flag stays as it was; the same
  // page with an "openerId" is closed and flagged.
  if (!start_window) state.violation = true;
}

}  // namespace

bool is_policed_event(std::string_view method) {
  // These names must match the branches of `police_event`: a branch added there without its name
  // here would not get its event.
  for (std::string_view policed : {"Page.windowOpen", "Browser.downloadWillBegin", "Target.targetInfoChanged",
                                   "Page.frameRequestedNavigation", "Fetch.requestPaused", "Target.targetCreated"})
    if (method == policed) return true;
  return false;
}

std::expected<void, AutomationErrorCode> police_event(CdpConnection& connection, const WipedJson& event) {
  auto& state = connection.state();
  std::string_view method = text_or_empty(&event, "method");
  const WipedJson* params = member(&event, "params");

  if (method == "Page.windowOpen" || method == "Browser.downloadWillBegin") {
    stop_loading(connection);
    state.violation = true;
  } else if (method == "Target.targetInfoChanged") {
    const WipedJson* info = member(params, "targetInfo");
    auto target = text_member(info, "targetId");
    auto url = text_member(info, "url");
    // The event can concern other targets too, so the id has to match before the URL counts. An
    // absent id or URL is ignored.
    if (target && *target == state.target_id && url && is_target_url_disallowed(state.settings, state.policy, *url)) {
      stop_loading(connection);
      state.violation = true;
    }
  } else if (method == "Page.frameRequestedNavigation") {
    // Unlike the branch above, an absent URL is still judged, as empty text.
    if (!is_navigation_allowed(state.settings, state.policy, text_or_empty(params, "url"))) {
      // A failed send ends the call here, whereas `stop_loading` drops the result.
      TRY(cdp_send(connection, "Page.stopLoading", WipedJson::object(), state.session_id));
      state.violation = true;
    }
  } else if (method == "Fetch.requestPaused") {
    TRY(police_paused_request(connection, event, params));
  } else if (method == "Target.targetCreated") {
    police_created_target(connection, params);
  }
  return {};
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
