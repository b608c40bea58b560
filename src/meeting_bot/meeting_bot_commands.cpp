/*
 * Builds the routes that join command names to the session operations and to meeting tool
 * detection. A session handler parses its request, calls the session function with the window
 * label and the state found through the invocation, then turns the resulting view into an ordered
 * JSON reply. TRY ends a handler at its first failure and passes that on as the reply.
 */
#include "meeting_bot/meeting_bot_commands.hpp"

#include <memory>

#include "context/service_settings.hpp"
#include "meeting_bot/local_meeting_bot_session/session_commands.hpp"
#include "meeting_bot/local_meeting_bot_session/session_views.hpp"
#include "meeting_bot/meeting_tools.hpp"

namespace vornai_vizez_desktop::meeting_bot {

namespace {

using host::CommandInvocation;
using host::CommandRuns;
using local_meeting_bot_automation::LocalMeetingBotAutomationState;

using Reply = Result<nlohmann::ordered_json>;

// The views' writers fix their key order for the ledger and the events; read back ordered, the replies keep it.
nlohmann::ordered_json snapshot_json(const LocalMeetingBotSessionSnapshot& snapshot) {
  // parse throws on malformed text, so this relies on the writer producing one complete JSON
  // document.
  return nlohmann::ordered_json::parse(write_session_snapshot(snapshot));
}

}  // namespace

std::vector<host::CommandRoute> meeting_bot_command_routes(shell::Application& app, platform::Clock& clock,
                                                           SessionStartWorld world) {
  // Held through a shared pointer because the handler is copied into the route list: every copy
  // then uses the same constant world, which lives as long as the last of them.
  auto start_world = std::make_shared<const SessionStartWorld>(std::move(world));
  // The clock is captured by reference just as app is, so it too must outlive the routes.
  auto start = [&app, &clock, start_world](CommandInvocation& call) -> Reply {
    const auto request = TRY(read_start_session_request(call.arguments));
    // Put together anew for each call, since the runtime and the settings are reached through the
    // invocation.
    const SessionStartContext context{call.host.runtime, clock, call.state<context::ServiceSettings>()};
    auto view = TRY(start_local_meeting_bot_session(call.window_label(), app,
                                                    call.state<LocalMeetingBotSessionManager>(),
                                                    call.state<LocalMeetingBotAutomationState>(), request, context,
                                                    *start_world));
    return nlohmann::ordered_json::parse(write_session_start_view(view));
  };
  // A lookup needs only the session manager, so nothing is captured and the automation state is
  // not touched.
  auto get = [](CommandInvocation& call) -> Reply {
    const auto request = TRY(read_session_lookup_request(call.arguments));
    return snapshot_json(TRY(get_local_meeting_bot_session(call.window_label(),
                                                           call.state<LocalMeetingBotSessionManager>(), request)));
  };
  // Registered below under both the cancel and the leave name, so a change here alters both
  // commands.
  auto cancel = [&app](CommandInvocation& call) -> Reply {
    const auto request = TRY(read_session_lookup_request(call.arguments));
    return snapshot_json(TRY(cancel_local_meeting_bot_session(call.window_label(), app,
                                                              call.state<LocalMeetingBotSessionManager>(),
                                                              call.state<LocalMeetingBotAutomationState>(), request)));
  };
  // Takes the same lookup request as get and cancel, but works on the manager and the automation
  // state without the application.
  auto extend = [](CommandInvocation& call) -> Reply {
    const auto request = TRY(read_session_lookup_request(call.arguments));
    return snapshot_json(TRY(extend_local_meeting_bot_waiting_room(
        call.window_label(), call.state<LocalMeetingBotSessionManager>(),
        call.state<LocalMeetingBotAutomationState>(), request)));
  };
  return {
      {"start_local_meeting_bot_session", CommandRuns::Sync, start},
      {"get_local_meeting_bot_session", CommandRuns::Sync, get},
      {"cancel_local_meeting_bot_session", CommandRuns::Sync, cancel},
      {"leave_local_meeting_bot_session", CommandRuns::Sync, cancel},
      {"extend_local_meeting_bot_waiting_room", CommandRuns::Sync, extend},
      // No argument and no window check of its own: the grants decide who may ask.
      {"detect_meeting_tools", CommandRuns::Sync,
       [](CommandInvocation&) -> Reply { return meeting_tools_json(TRY(detect_meeting_tools())); }},
  };
}

}  // namespace vornai_vizez_desktop::meeting_bot
