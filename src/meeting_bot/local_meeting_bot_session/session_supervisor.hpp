#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "local_meeting_bot_automation/client/automation_state.hpp"
#include "local_meeting_bot_automation/client/meeting_automation_worker.hpp"
#include "local_meeting_bot_automation/client/reply_channel.hpp"
#include "local_meeting_bot_automation/client/worker_exchange.hpp"
#include "local_meeting_bot_automation/profile/browser_executable.hpp"
#include "local_meeting_bot_automation/providers/provider_adapter.hpp"
#include "meeting_bot/local_meeting_bot_session/session_manager.hpp"
#include "platform/error.hpp"
#include "platform/process_table.hpp"
#include "shell/application.hpp"

namespace vornai_vizez_desktop::meeting_bot {

inline constexpr std::string_view kSessionOwnerThreadName = "vornai-meeting-session-owner";

// Pacing and limits of a run, on the worker's clock.
inline constexpr std::chrono::milliseconds kPassPause{250};
inline constexpr std::chrono::seconds kLoadLimit{20};
inline constexpr std::chrono::seconds kPreJoinLimit{30};  // sign-in check, prepare and join
inline constexpr std::chrono::seconds kAdmissionLimit{90};
inline constexpr std::chrono::seconds kWaitingRoomLimit{1'800};
inline constexpr std::chrono::seconds kExtendedWaitingRoomLimit{3'600};

// What /proc says of one process, as far as the browser identification asks.
struct ProcessFacts {
  pid_t parent = 0;
  // Clock ticks after boot (field 22), never 0 for a process that could be read.
  std::uint64_t start_ticks = 0;
  std::filesystem::path executable;
};
Result<ProcessFacts> read_process_facts(pid_t pid);

// When the process started, in clock ticks after boot; a start of 0 is refused like an unreadable process.
Result<std::uint64_t> process_creation_time(pid_t pid);
// "process:<pid>:<start in lower-case hex>"; none for a start of 0.
std::optional<std::string> format_application_source_id(std::uint32_t pid, std::uint64_t start);

// What the supervisor asks of the world; the program uses the real ones, tests script them.
struct SupervisorWorld {
  std::function<std::expected<local_meeting_bot_automation::WorkerReply, local_meeting_bot_automation::AutomationErrorCode>(
      local_meeting_bot_automation::MeetingAutomationWorker&, local_meeting_bot_automation::WorkerReplySource&,
      local_meeting_bot_automation::WorkerExchangeState&, local_meeting_bot_automation::SessionIdU128, std::uint64_t,
      local_meeting_bot_automation::WorkerCommand, platform::Clock::TimePoint, const std::atomic<bool>*)>
      exchange = local_meeting_bot_automation::exchange_worker_command;
  std::function<bool(local_meeting_bot_automation::MeetingAutomationWorker&, platform::Clock::TimePoint)> stop_worker =
      local_meeting_bot_automation::stop_meeting_automation_worker;
  std::function<const local_meeting_bot_automation::ProviderAdapter&(local_meeting_bot_automation::MeetingProvider)>
      adapter = local_meeting_bot_automation::provider_adapter;
  std::function<Result<ProcessFacts>(pid_t)> read_process = read_process_facts;
  std::function<bool(const std::filesystem::path&)> accept_browser_executable =
      local_meeting_bot_automation::is_acceptable_edge_executable;
};

// The source id of the browser the worker reports, when it is the browser the worker's own job started: pids
// distinct and non-zero, its parent the worker or the worker's keeper (the worker's image, a child of the worker),
// an accepted browser image, and a start not before the worker's.
std::optional<std::string> identify_browser(const SupervisorWorld& world, pid_t browser, pid_t worker);

// The whole run of one started session, from the first phase to the worker's final stop; true when the worker's
// job was empty by then. Consumes the worker and the reply receiver.
bool supervise_meeting_bot_session(shell::Application& application,
                                   std::shared_ptr<local_meeting_bot_automation::MeetingBotSessionOwner> owner,
                                   const MeetingBotSessionRef& ref,
                                   std::unique_ptr<local_meeting_bot_automation::MeetingAutomationWorker> worker,
                                   local_meeting_bot_automation::ReplyReceiver replies, const SupervisorWorld& world);

// The owner thread's body: the run, then the ledger's removal after a clean end, then the slot's release, always.
void run_meeting_session_owner(shell::Application& application,
                               std::shared_ptr<local_meeting_bot_automation::MeetingBotSessionOwner> owner,
                               std::unique_ptr<local_meeting_bot_automation::MeetingAutomationWorker> worker,
                               local_meeting_bot_automation::ReplyReceiver replies, MeetingBotSessionRef ref,
                               const SupervisorWorld& world);

}  // namespace vornai_vizez_desktop::meeting_bot
