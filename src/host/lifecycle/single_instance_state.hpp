#pragma once

#include <array>
#include <atomic>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "host/lifecycle/application_handle.hpp"
#include "platform/app_folders.hpp"
#include "platform/clock.hpp"
#include "platform/single_instance.hpp"
#include "platform/thread.hpp"

namespace vornai_vizez_desktop::host {

inline constexpr std::string_view kSingleInstanceUnavailableLine =
    "vornai_startup_failure=single_instance_unavailable\n";
// The pauses between a second launch's attempts to open the first instance's restore event.
inline constexpr std::array<platform::Clock::Duration, 5> kRestoreEventRetryPauses = {
    std::chrono::milliseconds(25), std::chrono::milliseconds(50), std::chrono::milliseconds(100),
    std::chrono::milliseconds(200), std::chrono::milliseconds(400)};

// The first instance's single-instance objects and the thread that answers second launches.
class SingleInstanceState {
 public:
  SingleInstanceState(platform::SessionMutex mutex, platform::AutoResetEvent event);
  SingleInstanceState(const SingleInstanceState&) = delete;
  SingleInstanceState& operator=(const SingleInstanceState&) = delete;
  ~SingleInstanceState();

  // Starts "vornai-single-instance-restore", which turns each signal of the restore event into a restore of
  // "main" on the main thread. Fails once the objects are closed or when the thread cannot start.
  Result<void> start_restore_waiter(ApplicationHandle app);
  // Stops and joins the waiter, then closes the event and the mutex (in that order). Idempotent.
  void shutdown();

 private:
  std::atomic<bool> stop_{false};
  std::mutex handles_mutex_;
  std::optional<platform::SessionMutex> mutex_;
  std::shared_ptr<platform::AutoResetEvent> event_;
  std::mutex waiter_mutex_;
  std::optional<platform::NamedThread> waiter_;
};

// The single-instance guard at start. Gives the first instance's state, or null when start-up ends here with exit
// code 0: a second launch, after it has signalled the first instance (or given up after six attempts over about
// 775 ms of pauses on `clock`), silently; or objects that cannot be made, after `kSingleInstanceUnavailableLine` on
// `error_output`.
std::shared_ptr<SingleInstanceState> run_single_instance_guard(
    platform::Clock& clock, std::ostream& error_output,
    const platform::EnvironmentLookup& environment = platform::process_environment);

}  // namespace vornai_vizez_desktop::host
