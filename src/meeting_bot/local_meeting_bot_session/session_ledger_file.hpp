#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "meeting_bot/local_meeting_bot_session/session_ledger.hpp"
#include "meeting_bot/local_meeting_bot_session/session_manager.hpp"
#include "platform/error.hpp"
#include "shell/application.hpp"

namespace vornai_vizez_desktop::meeting_bot {

inline constexpr std::string_view kSessionLedgerFileName = "active-session-v1.json";
inline constexpr std::string_view kSessionLedgerUnavailable = "session_ledger_unavailable";
inline constexpr std::string_view kInvalidSessionLedger = "invalid_session_ledger";
inline constexpr std::string_view kStaleGeneration = "stale_generation";

// Serialises every read, write and removal of the ledger file. Taken before the session manager's lock whenever
// both are held; a holder that failed leaves it usable.
class LocalMeetingBotLedgerState {
 public:
  std::mutex& lock() { return lock_; }

 private:
  std::mutex lock_;
};

// Whether two records name the same session run.
bool names_session_run(const ActiveMeetingBotSessionLedger& ledger, const MeetingBotSessionRef& ref);

// The record of the manager's current session for `ref`, at its current sequence.
Result<ActiveMeetingBotSessionLedger> ledger_record_from_session(const LocalMeetingBotSessionManager& manager,
                                                                 const MeetingBotSessionRef& ref);

// Under the ledger lock (the caller holds it). None when there is no ledger; never follows a link or opens a FIFO.
Result<std::optional<ActiveMeetingBotSessionLedger>> read_session_ledger(const std::filesystem::path& root);
// Under the ledger lock: true when the ledger of this run was removed, false when there was none.
Result<bool> clear_session_ledger(const std::filesystem::path& root, const MeetingBotSessionRef& ref);

// These take the ledger lock themselves and find the root through the profile.
Result<void> write_session_ledger(shell::Application& application, const LocalMeetingBotSessionManager& manager,
                                  const MeetingBotSessionRef& ref);
Result<bool> clear_session_ledger_locked(shell::Application& application, const MeetingBotSessionRef& ref);

}  // namespace vornai_vizez_desktop::meeting_bot
