#pragma once

#include "platform/error.hpp"
#include "shell/application.hpp"

namespace vornai_vizez_desktop::meeting_bot {

// Finds a ledger left by a run that did not finish its session, restores that session as failed and winds it
// down once the bot's profile is free. True when a new session may start. Emits at most one event, after the
// ledger lock is released, and never rewrites the ledger.
Result<bool> recover_meeting_bot_session(shell::Application& application);

}  // namespace vornai_vizez_desktop::meeting_bot
