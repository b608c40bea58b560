#pragma once

#include <vector>

#include "dispatch/command_dispatch.hpp"
#include "meeting_bot/local_meeting_bot_session/session_start.hpp"
#include "platform/clock.hpp"
#include "shell/application.hpp"

namespace vornai_vizez_desktop::meeting_bot {

// The five session commands and `detect_meeting_tools`, all synchronous, so they run on the loop thread. The
// session commands read their argument `request` first; a refused request rejects the call and no body runs.
// `app` must outlive the routes; a session's phases and limits run on `clock`; `world` is what a start asks of the
// system (the real one in the program).
std::vector<host::CommandRoute> meeting_bot_command_routes(shell::Application& app, platform::Clock& clock,
                                                           SessionStartWorld world = {});

}  // namespace vornai_vizez_desktop::meeting_bot
