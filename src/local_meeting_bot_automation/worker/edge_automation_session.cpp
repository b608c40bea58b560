#include "local_meeting_bot_automation/worker/edge_automation_session.hpp"

#include <algorithm>

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

using platform::Clock;

// Looks until `done` holds or `until` has come, sleeping at most one poll between looks.
template <typename Done>
bool poll_until(Clock& clock, Clock::TimePoint until, Done done) {
  for (;;) {
    if (done()) return true;
    auto now = clock.now();
    if (now >= until) return false;
    clock.sleep_until(std::min<Clock::TimePoint>(until, now + kReleasePoll));
  }
}

}  // namespace

void release_edge_automation_session(EdgeAutomationSession& session, Clock& clock) {
  auto job_empty = [&session] {
    auto count = session.edge_job.active_process_count();
    return count && *count == 0;
  };
  if (session.edge_job.is_open()) {
    if (!poll_until(clock, clock.now() + kReleaseEmptyWait, job_empty)) (void)session.edge_job.terminate();
    const auto deadline = clock.now() + kReleaseExitWait;
    (void)session.edge_child.wait_for_exit(clock, deadline);
    poll_until(clock, deadline, job_empty);
  }
  platform::secure_zero(session.meeting_url.data(), session.meeting_url.size());
  session.meeting_url.clear();
  // Closing the job kills whatever is left in it.
  session.edge_job.close();
  session.lock_file.reset();
  session.connection.reset();
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
