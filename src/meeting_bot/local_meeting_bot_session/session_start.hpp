#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "context/service_settings.hpp"
#include "local_meeting_bot_automation/client/automation_state.hpp"
#include "local_meeting_bot_automation/client/meeting_automation_worker.hpp"
#include "local_meeting_bot_automation/profile/bot_profile.hpp"
#include "meeting_bot/local_meeting_bot_session/session_manager.hpp"
#include "meeting_bot/local_meeting_bot_session/session_supervisor.hpp"
#include "platform/clock.hpp"
#include "platform/task_runtime.hpp"
#include "shell/application.hpp"

namespace vornai_vizez_desktop::meeting_bot {

// What the start needs of the program besides its states: the thread group the owner thread joins, the one clock
// and the service settings the meeting link is judged by.
struct SessionStartContext {
  platform::TaskRuntime& runtime;
  platform::Clock& clock;
  const context::ServiceSettings& settings;
};

// What the start asks of the world; the program uses the real ones, tests script them.
struct SessionStartWorld {
  std::function<Result<std::filesystem::path>()> prepare_profile = [] {
    return local_meeting_bot_automation::prepare_edge_preferences();
  };
  std::function<Result<std::filesystem::path>()> locate_worker =
      local_meeting_bot_automation::locate_automation_worker_executable;
  std::function<std::expected<std::unique_ptr<local_meeting_bot_automation::MeetingAutomationWorker>,
                              local_meeting_bot_automation::AutomationErrorCode>(
      platform::Clock&, const std::filesystem::path&, const std::filesystem::path&)>
      spawn = local_meeting_bot_automation::spawn_meeting_automation_worker;
  SupervisorWorld supervisor;
};

// Starts a bot session: recovery first, then the session, its ledger, the slot, the profile, the worker and its
// START, and the reader and owner threads. Answers the session as it was created (LAUNCHING, sequence 1); a
// failure after the session exists ends it (three events) and undoes what was done. Runs on the loop thread.
Result<LocalMeetingBotSessionStartView> start_local_meeting_bot_session(
    std::string_view window_label, shell::Application& application, LocalMeetingBotSessionManager& manager,
    local_meeting_bot_automation::LocalMeetingBotAutomationState& automation,
    const StartLocalMeetingBotSessionRequest& request, const SessionStartContext& context,
    const SessionStartWorld& world = {});

}  // namespace vornai_vizez_desktop::meeting_bot
