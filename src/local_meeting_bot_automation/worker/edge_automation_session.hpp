#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

#include "local_meeting_bot_automation/devtools/cdp_connection.hpp"
#include "local_meeting_bot_automation/protocol/meeting_provider.hpp"
#include "local_meeting_bot_automation/protocol/session_id.hpp"
#include "platform/clock.hpp"
#include "platform/job.hpp"
#include "platform/unique_fd.hpp"
#include "platform/wiping_allocator.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// How long the release gives the browser's job to empty by itself, how long it then waits for the browser and the
// job once they are killed, and how often it looks.
inline constexpr std::chrono::milliseconds kReleaseEmptyWait{100};
inline constexpr std::chrono::milliseconds kReleaseExitWait{2000};
inline constexpr std::chrono::milliseconds kReleasePoll{25};

// Looks until `done` holds or `until` has come, sleeping at most `poll` between looks.
template <typename Done>
bool poll_until(platform::Clock& clock, platform::Clock::TimePoint until, platform::Clock::Duration poll, Done done) {
  for (;;) {
    if (done()) return true;
    auto now = clock.now();
    if (now >= until) return false;
    clock.sleep_until(std::min<platform::Clock::TimePoint>(until, now + poll));
  }
}

// The worker's record of one running browser, from the end of the start to the end of the command loop.
struct EdgeAutomationSession {
  platform::JobChild edge_child;
  WorkerIdentity identity;
  std::optional<CdpConnection> connection;
  platform::WipedString meeting_url;
  std::uint64_t reply_sequence = 0;
  platform::Job edge_job;
  // The open lock file: closing it releases the profile.
  platform::UniqueFd lock_file;
  std::uint32_t edge_process_id = 0;
  MeetingProvider provider = MeetingProvider::GoogleMeet;
};

// Ends the browser (by itself within 100 ms, else with its job), waits up to 2 s more for it and its job, then
// zeroes the link and closes the job, the lock and the connection. The lock is released in every case.
void release_edge_automation_session(EdgeAutomationSession& session, platform::Clock& clock);

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
