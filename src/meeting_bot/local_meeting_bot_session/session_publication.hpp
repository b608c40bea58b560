#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "local_meeting_bot_automation/client/automation_state.hpp"
#include "local_meeting_bot_automation/client/meeting_automation_worker.hpp"
#include "local_meeting_bot_automation/protocol/automation_error_code.hpp"
#include "meeting_bot/local_meeting_bot_session/session_manager.hpp"
#include "shell/application.hpp"

namespace vornai_vizez_desktop::meeting_bot {

using local_meeting_bot_automation::AutomationErrorCode;

inline constexpr std::string_view kSessionChangedEvent = "local-meeting-bot-session-changed";

// A failed session that still needs its cleanup ends with this one warning.
inline constexpr MeetingBotFailureCode kCleanupWarning = MeetingBotFailureCode::BrowserCleanupFailed;
// The worker gets this long to end whenever a session is given up.
inline constexpr std::chrono::seconds kWorkerFinalStop{2};

// What each worker error means for the session, indexed by the error's byte.
inline constexpr std::array<MeetingBotFailureCode, 26> kAutomationFailureCodes{
    MeetingBotFailureCode::InvalidMeetingUrl,        // InvalidMeetingUrl
    MeetingBotFailureCode::ProviderUiUnsupported,    // PolicyViolation
    MeetingBotFailureCode::ProviderUiUnsupported,    // UnsupportedPage
    MeetingBotFailureCode::AuthenticationRequired,   // SignInRequired
    MeetingBotFailureCode::MfaRequired,              // MfaRequired
    MeetingBotFailureCode::CaptchaRequired,          // CaptchaRequired
    MeetingBotFailureCode::ProviderConsentRequired,  // ConsentRequired
    MeetingBotFailureCode::MeetingNotStarted,        // MeetingNotStarted
    MeetingBotFailureCode::MeetingNotFound,          // MeetingNotFound
    MeetingBotFailureCode::MeetingEnded,             // MeetingEnded
    MeetingBotFailureCode::WaitingRoom,              // WaitingRoom
    MeetingBotFailureCode::JoinRejected,             // JoinRejected
    MeetingBotFailureCode::ExternalBotBlocked,       // ExternalBotBlocked
    MeetingBotFailureCode::JoinVerificationFailed,   // JoinVerificationFailed
    MeetingBotFailureCode::BrowserPolicyBlocked,     // BrowserPolicyBlocked
    MeetingBotFailureCode::ReconnectExhausted,       // ReconnectExhausted
    MeetingBotFailureCode::LeaveFailed,              // LeaveFailed
    MeetingBotFailureCode::JoinVerificationFailed,   // Cancelled
    MeetingBotFailureCode::JoinVerificationFailed,   // TimedOut
    MeetingBotFailureCode::JoinVerificationFailed,   // SessionMismatch
    MeetingBotFailureCode::JoinVerificationFailed,   // StaleReply
    MeetingBotFailureCode::ProviderUiUnsupported,    // MessageTooLarge
    MeetingBotFailureCode::BrowserMissing,           // ChannelBroken
    MeetingBotFailureCode::BrowserMissing,           // BrowserUnavailable
    MeetingBotFailureCode::ProfileLocked,            // ProfileUnavailable
    MeetingBotFailureCode::BrowserCleanupFailed,     // CleanupFailed
};

// A byte past the table (no code the worker defines) counts as a broken channel.
MeetingBotFailureCode failure_code_for_automation_error(AutomationErrorCode code);
// The wire text of codes 0 to 27; none for "audio_restore_failed", which no worker error yields.
std::optional<std::string_view> failure_code_text(MeetingBotFailureCode code);
// The text a start answers when the worker failed with `code`.
std::string failure_text_for_automation_error(AutomationErrorCode code);

// The event alone, to every window; an emission error is dropped.
void emit_session_changed(shell::Application& application, const LocalMeetingBotSessionSnapshot& snapshot);
// Rewrites the ledger while the session is active, then emits; every error is dropped.
void publish_session_change(shell::Application& application, const LocalMeetingBotSessionManager& manager,
                            const LocalMeetingBotSessionSnapshot& snapshot);

// A refused transition is `SessionMismatch`; an accepted one is published.
std::expected<LocalMeetingBotSessionSnapshot, AutomationErrorCode> transition_and_publish(
    shell::Application& application, LocalMeetingBotSessionManager& manager, const MeetingBotSessionRef& ref,
    std::optional<SessionTransition> change);
// Fails the session with the table's code and publishes; a refusal is ignored.
void fail_and_publish(shell::Application& application, LocalMeetingBotSessionManager& manager,
                      const MeetingBotSessionRef& ref, AutomationErrorCode code);
// Fails the session directly with `code` (not through the table) and publishes.
void fail_directly_and_publish(shell::Application& application, LocalMeetingBotSessionManager& manager,
                               const MeetingBotSessionRef& ref, MeetingBotFailureCode code);
// Publishes a manager answer when it is a snapshot; true then.
bool publish_if_changed(shell::Application& application, const LocalMeetingBotSessionManager& manager,
                        const Result<LocalMeetingBotSessionSnapshot>& changed);

// Fail, cancel and finish with the cleanup warning, publishing each step that succeeds.
void end_session_with_failure(shell::Application& application, LocalMeetingBotSessionManager& manager,
                              const MeetingBotSessionRef& ref, AutomationErrorCode code);
// A start that fails before any worker exists: the session ended, its ledger cleared, the slot released.
void abort_session_start(shell::Application& application, LocalMeetingBotSessionManager& manager,
                         local_meeting_bot_automation::LocalMeetingBotAutomationState& automation,
                         const MeetingBotSessionRef& ref, AutomationErrorCode code);
// The same once a worker runs: its ledger is cleared only when the worker is known to be gone.
void abort_session_with_worker(shell::Application& application, LocalMeetingBotSessionManager& manager,
                               local_meeting_bot_automation::LocalMeetingBotAutomationState& automation,
                               const MeetingBotSessionRef& ref,
                               local_meeting_bot_automation::MeetingAutomationWorker& worker,
                               AutomationErrorCode code);
// Empties the slot when it holds this run.
void release_automation_slot(local_meeting_bot_automation::LocalMeetingBotAutomationState& automation,
                             const MeetingBotSessionRef& ref);

}  // namespace vornai_vizez_desktop::meeting_bot
