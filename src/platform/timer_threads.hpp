#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/clock.hpp"
#include "platform/error.hpp"
#include "platform/task_runtime.hpp"

namespace vornai_vizez_desktop::platform {

// Named threads that pause on the injected clock and then act. They are owned and joined, never detached: stopping
// the owner ends every pause within a short slice, so a pending 120 s timer never holds up the process's end.
class TimerThreads {
 public:
  // Pauses for the duration; false when the owner stopped meanwhile (the body should end without acting).
  using Pause = std::function<bool(Clock::Duration)>;

  explicit TimerThreads(Clock& clock)
      : clock_(clock), runtime_(std::make_unique<TaskRuntime>()) {}
  TimerThreads(const TimerThreads&) = delete;
  TimerThreads& operator=(const TimerThreads&) = delete;
  ~TimerThreads();

  // Fails with the thread's start error, or "timer_threads_stopped" after `stop`.
  Result<void> start(std::string name, std::function<void(const Pause&)> body);
  // Ends every pause, running or later, and joins the threads.
  void stop();
  std::size_t running() const;

 private:
  bool pause(Clock::Duration duration);

  Clock& clock_;
  std::atomic<bool> stopped_{false};
  mutable std::mutex mutex_;
  std::unique_ptr<TaskRuntime> runtime_;  // null once stopped
};

}  // namespace vornai_vizez_desktop::platform
