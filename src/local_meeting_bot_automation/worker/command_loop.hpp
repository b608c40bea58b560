#pragma once

#include <chrono>
#include <expected>

#include "context/service_settings.hpp"
#include "local_meeting_bot_automation/protocol/automation_error_code.hpp"
#include "local_meeting_bot_automation/protocol/byte_stream.hpp"
#include "local_meeting_bot_automation/protocol/worker_frames.hpp"
#include "local_meeting_bot_automation/worker/edge_automation_session.hpp"
#include "local_meeting_bot_automation/worker/page_scripts.hpp"
#include "platform/clock.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// The pauses that let a page settle after a script before it is probed again.
inline constexpr std::chrono::milliseconds kPrejoinSettle{120};
inline constexpr std::chrono::milliseconds kJoinSettle{250};
// The leave sequence's limits: the confirmation after the leave control was pressed, the browser's own end after
// Browser.close, and the end after its job was terminated; with how often each looks.
inline constexpr std::chrono::milliseconds kLeaveConfirmWait{3000};
inline constexpr std::chrono::milliseconds kLeaveConfirmPoll{100};
inline constexpr std::chrono::milliseconds kBrowserCloseWait{8000};
inline constexpr std::chrono::milliseconds kBrowserExitPoll{50};
inline constexpr std::chrono::milliseconds kJobEmptyPoll{25};
inline constexpr std::chrono::milliseconds kTerminateWait{2000};

// What the loop works with besides its session: the settings the start read, the page scripts filled from them.
struct CommandLoopWorld {
  platform::Clock& clock;
  const context::ServiceSettings& settings;
  const PageScripts& scripts;
};

// Serves COMMAND frames one at a time until the end of input (success), a written LEAVE RESULT (success), a reader
// error (failure, no reply) or a failed write (failure). A FAILURE reply does not end the loop. The session is not
// released here.
std::expected<void, AutomationErrorCode> serve_worker_commands(EdgeAutomationSession& session, ByteSource& input,
                                                               ByteSink& output, const CommandLoopWorld& world);

// Leaves the meeting when the page shows one, closes the browser (asked, then with its job) and says how it went.
LeaveOutcome leave_meeting_and_close_browser(EdgeAutomationSession& session, const CommandLoopWorld& world);

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
