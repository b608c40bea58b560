#pragma once

#include <functional>
#include <string>

#include "platform/clock.hpp"
#include "platform/error.hpp"
#include "platform/thread_group.hpp"

namespace vornai_vizez_desktop::platform {

// Named threads that pause on the injected clock and then act. Stopping the owner ends every pause at once, so a
// pending 120 s timer never holds up the process's end.
class TimerThreads {
 public:
  // Pauses for the duration; false when the owner stopped meanwhile (the body should end without acting).
  using Pause = std::function<bool(Clock::Duration)>;

  explicit TimerThreads(Clock& clock) : clock_(clock) {}

  // Fails with the thread's start error, or "timer_threads_stopped" after `stop`.
  Result<void> start(std::string name, std::function<void(const Pause&)> body);
  // Ends every pause, running or later, and joins the threads.
  void stop();
  std::size_t running() const { return threads_.running(); }

 private:
  Clock& clock_;
  ThreadGroup threads_;
};

}  // namespace vornai_vizez_desktop::platform
