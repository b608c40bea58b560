#include "host/lifecycle/single_instance_state.hpp"

#include <ostream>

#include "host/lifecycle/main_window_restore.hpp"

namespace vornai_vizez_desktop::host {

SingleInstanceState::SingleInstanceState(platform::SessionMutex mutex, platform::AutoResetEvent event)
    : mutex_(std::move(mutex)), event_(std::make_shared<platform::AutoResetEvent>(std::move(event))) {}

SingleInstanceState::~SingleInstanceState() { shutdown(); }

Result<void> SingleInstanceState::start_restore_waiter(ApplicationHandle app) {
  std::shared_ptr<platform::AutoResetEvent> event;
  {
    std::lock_guard lock(handles_mutex_);
    event = event_;
  }
  if (!event || stop_) return fail("single_instance_event_closed");
  std::lock_guard lock(waiter_mutex_);
  // Only one thread may wait on the event; a waiter already running serves every later request.
  if (waiter_) return {};
  auto started = platform::NamedThread::start("vornai-single-instance-restore", [this, event, app] {
    while (!stop_) {
      auto woke = event->wait();
      // A failed wait ends the waiter: later launches are no longer answered.
      if (!woke || *woke != platform::AutoResetEvent::Wake::Signalled || stop_) return;
      (void)app.shell.post([app] { (void)request_main_window_restore(app, RestoreSource::SecondLaunch); });
    }
  });
  if (!started) return std::unexpected(started.error());
  waiter_ = std::move(*started);
  return {};
}

void SingleInstanceState::shutdown() {
  if (stop_.exchange(true)) return;
  {
    std::lock_guard lock(handles_mutex_);
    // Wakes the waiter, which then sees the stop flag; unlike a plain signal it cannot be merged away or lost.
    if (event_) event_->stop();
  }
  std::optional<platform::NamedThread> waiter;
  {
    std::lock_guard lock(waiter_mutex_);
    waiter = std::exchange(waiter_, std::nullopt);
  }
  if (waiter) waiter->join();
  std::lock_guard lock(handles_mutex_);
  event_.reset();
  if (mutex_) mutex_->close();
  mutex_.reset();
}

std::shared_ptr<SingleInstanceState> run_single_instance_guard(platform::Clock& clock, std::ostream& error_output,
                                                               const platform::EnvironmentLookup& environment) {
  auto unavailable = [&]() -> std::shared_ptr<SingleInstanceState> {
    error_output << kSingleInstanceUnavailableLine << std::flush;
    return nullptr;
  };
  auto folder = platform::session_object_folder(environment);
  if (!folder) return unavailable();
  auto mutex = platform::SessionMutex::acquire(*folder, platform::kSingleInstanceMutexName);
  if (!mutex) return unavailable();
  if (!mutex->has_value()) {
    // A second launch: the first instance may still be making its event, so try again for a while.
    for (std::size_t attempt = 0;; ++attempt) {
      if (auto signaller = platform::AutoResetEventSignaller::open(*folder, platform::kRestoreEventName)) {
        (void)signaller->signal();
        break;
      }
      if (attempt == kRestoreEventRetryPauses.size()) break;
      clock.sleep_for(kRestoreEventRetryPauses[attempt]);
    }
    return nullptr;
  }
  auto event = platform::AutoResetEvent::create(*folder, platform::kRestoreEventName);
  if (!event) return unavailable();  // the mutex closes with its optional
  return std::make_shared<SingleInstanceState>(std::move(**mutex), std::move(*event));
}

}  // namespace vornai_vizez_desktop::host
