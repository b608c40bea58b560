/*
 * Takes a browser session apart in a fixed order: the job gets time to empty and is otherwise
 * terminated, then the link is wiped and the handles are dropped.
 */
#include "local_meeting_bot_automation/worker/edge_automation_session.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

using platform::Clock;

void release_edge_automation_session(EdgeAutomationSession& session, Clock& clock) {
  auto job_empty = [&session] {
    auto count = session.edge_job.active_process_count();
    return count && *count == 0;
  };
  if (session.edge_job.is_open()) {
    if (!poll_until(clock, clock.now() + kReleaseEmptyWait, kReleasePoll, job_empty)) (void)session.edge_job.terminate();
    const auto deadline = clock.now() + kReleaseExitWait;
    (void)session.edge_child.wait_for_exit(clock, deadline);
    poll_until(clock, deadline, kReleasePoll, job_empty);
  }
  // Zeroed before `clear`, which sets the length to 0 and need not erase the bytes.
  platform::secure_zero(session.meeting_url.data(), session.meeting_url.size());
  session.meeting_url.clear();
  // Closing the job kills whatever is left in it.
  session.edge_job.close();
  // Released after the job is closed; earlier, the profile would be on offer while this browser
  // might still run.
  session.lock_file.reset();
  session.connection.reset();
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
