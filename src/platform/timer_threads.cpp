#include "platform/timer_threads.hpp"

namespace vornai_vizez_desktop::platform {

Result<void> TimerThreads::start(std::string name, std::function<void(const Pause&)> body) {
  auto started = threads_.start(std::move(name), [this, body = std::move(body)](std::stop_token stop) {
    body([this, &stop](Clock::Duration duration) { return clock_.sleep_until(clock_.now() + duration, stop); });
  });
  if (!started && threads_.stop_requested()) return fail("timer_threads_stopped");
  return started;
}

void TimerThreads::stop() {
  threads_.request_stop();
  threads_.join_all();
}

}  // namespace vornai_vizez_desktop::platform
