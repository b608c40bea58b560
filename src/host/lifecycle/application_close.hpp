#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

#include "context/app_context.hpp"
#include "host/lifecycle/application_handle.hpp"
#include "platform/timer_threads.hpp"
#include "platform/clock.hpp"
#include "platform/error.hpp"

namespace vornai_vizez_desktop::host {

using context::kMainWindowLabel;
inline constexpr platform::Clock::Duration kCloseWatchdogPause = std::chrono::milliseconds(1500);
inline constexpr platform::Clock::Duration kCloseDeferLeasePause = std::chrono::seconds(120);

// The next close request or lease id: identifiers are never 0, so the largest value is followed by 1.
constexpr std::uint64_t next_close_identifier(std::uint64_t id) { return id == UINT64_MAX ? 1 : id + 1; }

// The close request of "main" and its deferral by the page. The lock guards only the five fields; no window
// operation, thread start or exit request happens under it. Owns the watchdog and lease timer threads.
class ApplicationCloseState {
 public:
  struct Fields {
    std::uint64_t close_request_id = 0;
    std::uint64_t deferred_request_id = 0;
    std::uint64_t lease_counter = 0;
    std::uint64_t current_lease = 0;
    bool finishing = false;
    friend bool operator==(const Fields&, const Fields&) = default;
  };
  struct Deferral {
    std::uint64_t close_request_id;
    std::uint64_t lease;
  };

  explicit ApplicationCloseState(platform::Clock& clock);
  // Starts from given counters, as after a long run.
  ApplicationCloseState(platform::Clock& clock, Fields start);

  // A new close request: deferral, lease and finishing reset, which makes every earlier timer stale.
  std::uint64_t open_close_request();
  // A new lease for the current close request; "application_close_not_pending" when there is none or its exit is
  // finishing.
  Result<Deferral> defer();
  // Releases the current lease; the watchdog of this request stays disarmed.
  Result<void> cancel(std::uint64_t lease);
  bool claim_watchdog_exit(std::uint64_t close_request_id);
  bool claim_lease_exit(std::uint64_t close_request_id, std::uint64_t lease);

  Fields fields() const;
  platform::TimerThreads& timers() { return timers_; }

 private:
  mutable std::mutex mutex_;
  Fields fields_;
  platform::TimerThreads timers_;  // last: joined before the fields go
};

// Opens a close request of "main" and arms its 1.5 s watchdog. Called for the close button of "main" and by the
// tray's exit item.
void begin_application_close(const ApplicationHandle& app);

// Defers the current close request's exit by a 120 s lease and answers the lease.
Result<std::uint64_t> defer_application_exit(const ApplicationHandle& app);

// The normal exit: marks the local core as stopping, hides "main" and requests exit code 0.
void finish_application_exit(const ApplicationHandle& app);

}  // namespace vornai_vizez_desktop::host
