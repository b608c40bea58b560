/*
 * Decides which of several racing paths ends the application after a close request. Opening a
 * request starts a watchdog thread; deferring it hands out a lease and starts a longer timer. Each
 * timer carries the ids it was started with and claims the exit on waking. A claim succeeds only
 * while those ids are current and nothing else has claimed the exit.
 */
#include "host/lifecycle/application_close.hpp"

#include "sidecar/local_core/sidecar_state.hpp"

namespace vornai_vizez_desktop::host {

ApplicationCloseState::ApplicationCloseState(platform::Clock& clock) : timers_(clock) {}

ApplicationCloseState::ApplicationCloseState(platform::Clock& clock, Fields start) : fields_(start), timers_(clock) {}

std::uint64_t ApplicationCloseState::open_close_request() {
  std::lock_guard lock(mutex_);
  // The lease counter is kept across requests: were it reset, a lease of the previous request
  // could equal a new one and `cancel` would accept it.
  fields_.close_request_id = next_close_identifier(fields_.close_request_id);
  fields_.deferred_request_id = 0;
  fields_.current_lease = 0;
  fields_.finishing = false;
  return fields_.close_request_id;
}

Result<ApplicationCloseState::Deferral> ApplicationCloseState::defer() {
  std::lock_guard lock(mutex_);
  if (fields_.close_request_id == 0 || fields_.finishing) return fail("application_close_not_pending");
  fields_.lease_counter = next_close_identifier(fields_.lease_counter);
  // Equal ids disarm the watchdog. A second deferral replaces the lease: after leases 1 and 2, the
  // timer of 1 finds 2 current and does nothing, so the 120 s start afresh.
  fields_.deferred_request_id = fields_.close_request_id;
  fields_.current_lease = fields_.lease_counter;
  return Deferral{fields_.close_request_id, fields_.current_lease};
}

Result<void> ApplicationCloseState::cancel(std::uint64_t lease) {
  std::lock_guard lock(mutex_);
  // Zero is refused by itself, because `current_lease` is 0 when no lease is held and would match
  // it.
  if (lease == 0 || fields_.finishing || lease != fields_.current_lease) {
    return fail("application_close_lease_not_current");
  }
  fields_.current_lease = 0;
  return {};
}

bool ApplicationCloseState::claim_watchdog_exit(std::uint64_t close_request_id) {
  std::lock_guard lock(mutex_);
  // With request 2 opened 1 s after request 1, the watchdog of 1 wakes at 1.5 s, finds 2 current
  // and leaves the exit to the other watchdog.
  if (close_request_id != fields_.close_request_id || close_request_id == fields_.deferred_request_id ||
      fields_.finishing) {
    return false;
  }
  fields_.finishing = true;
  return true;
}

bool ApplicationCloseState::claim_lease_exit(std::uint64_t close_request_id, std::uint64_t lease) {
  std::lock_guard lock(mutex_);
  if (close_request_id != fields_.close_request_id || close_request_id != fields_.deferred_request_id ||
      lease != fields_.current_lease || fields_.finishing) {
    return false;
  }
  fields_.current_lease = 0;
  fields_.finishing = true;
  return true;
}

ApplicationCloseState::Fields ApplicationCloseState::fields() const {
  std::lock_guard lock(mutex_);
  return fields_;
}

void begin_application_close(const ApplicationHandle& app) {
  auto request = app.close.open_close_request();
  auto started = app.close.timers().start("vornai-close-watchdog", [app, request](const platform::TimerThreads::Pause& pause) {
    if (pause(kCloseWatchdogPause) && app.close.claim_watchdog_exit(request)) finish_application_exit(app);
  });
  // Without its timer the exit would be lost: claim it now instead.
  if (!started && app.close.claim_watchdog_exit(request)) finish_application_exit(app);
}

Result<std::uint64_t> defer_application_exit(const ApplicationHandle& app) {
  auto deferral = TRY(app.close.defer());
  auto started =
      app.close.timers().start("vornai-close-defer-lease", [app, deferral](const platform::TimerThreads::Pause& pause) {
        if (pause(kCloseDeferLeasePause) && app.close.claim_lease_exit(deferral.close_request_id, deferral.lease)) {
          finish_application_exit(app);
        }
      });
  if (!started && app.close.claim_lease_exit(deferral.close_request_id, deferral.lease)) {
    finish_application_exit(app);
  }
  return deferral.lease;
}

void finish_application_exit(const ApplicationHandle& app) {
  app.sidecar.stopping() = true;
  if (auto main = app.shell.get_window(kMainWindowLabel)) (void)main->hide();
  app.shell.exit(0);
}

}  // namespace vornai_vizez_desktop::host
