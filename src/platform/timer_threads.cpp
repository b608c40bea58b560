#include "platform/timer_threads.hpp"

#include <algorithm>

namespace vornai_vizez_desktop::platform {
namespace {
// How soon a pause notices a stop. The pause's own deadline is fixed, so a manual clock moved past it in one step
// ends the pause at once.
constexpr Clock::Duration kStopSlice = std::chrono::milliseconds(50);
}  // namespace

TimerThreads::~TimerThreads() { stop(); }

Result<void> TimerThreads::start(std::string name, std::function<void(const Pause&)> body) {
  std::lock_guard lock(mutex_);
  if (!runtime_) return fail("timer_threads_stopped");
  return runtime_->spawn(std::move(name), [this, body = std::move(body)] {
    body([this](Clock::Duration duration) { return pause(duration); });
  });
}

void TimerThreads::stop() {
  stopped_ = true;
  std::unique_ptr<TaskRuntime> runtime;
  {
    std::lock_guard lock(mutex_);
    runtime = std::move(runtime_);
  }
  runtime.reset();  // joins: every pause ends within a slice
}

std::size_t TimerThreads::running() const {
  std::lock_guard lock(mutex_);
  return runtime_ ? runtime_->running() : 0;
}

bool TimerThreads::pause(Clock::Duration duration) {
  auto deadline = clock_.now() + duration;
  while (!stopped_) {
    auto now = clock_.now();
    if (now >= deadline) return true;
    clock_.sleep_until(std::min(deadline, now + kStopSlice));
  }
  return false;
}

}  // namespace vornai_vizez_desktop::platform
