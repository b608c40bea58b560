/*
 * Runs named background threads whose bodies sleep through a pause that can be cut short. Starting
 * one first joins those that have ended. Stopping sets a flag that each pause polls, then joins
 * the whole list, and after that no new thread is accepted.
 */
#include "host/timer_threads.hpp"

#include <algorithm>

namespace vornai_vizez_desktop::host {
namespace {
// How soon a pause notices a stop. The pause's own deadline is fixed, so a manual clock moved past it in one step
// ends the pause at once.
constexpr platform::Clock::Duration kStopSlice = std::chrono::milliseconds(50);
}  // namespace

TimerThreads::~TimerThreads() { stop(); }

Result<void> TimerThreads::start(std::string name, std::function<void(const Pause&)> body) {
  std::lock_guard lock(mutex_);
  if (stopped_) return fail("timer_threads_stopped");
  reap_finished_locked();
  // The list node comes first because the thread keeps a reference to it; list nodes hold their
  // address, even when spliced.
  auto& timer = timers_.emplace_back();
  auto started = platform::NamedThread::start(std::move(name), [this, &timer, body = std::move(body)] {
    body([this](platform::Clock::Duration duration) { return pause(duration); });
    timer.done = true;
  });
  if (!started) {
    timers_.pop_back();
    return std::unexpected(started.error());
  }
  timer.thread = std::move(*started);
  return {};
}

void TimerThreads::stop() {
  // Set before the lock is taken: a start already inside it leaves its timer for the splice, a
  // later one is refused.
  stopped_ = true;
  std::list<Timer> all;
  {
    std::lock_guard lock(mutex_);
    // Joining happens outside the mutex, so a body that is just calling `start` or `running` can
    // finish.
    all.splice(all.end(), timers_);
  }
  all.clear();  // joins
}

std::size_t TimerThreads::running() const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(timers_.begin(), timers_.end(), [](const Timer& t) { return !t.done; }));
}

bool TimerThreads::pause(platform::Clock::Duration duration) {
  auto deadline = clock_.now() + duration;
  while (!stopped_) {
    auto now = clock_.now();
    if (now >= deadline) return true;
    // A pause of 120 ms sleeps 50, 50 and 20 ms.
    clock_.sleep_until(std::min(deadline, now + kStopSlice));
  }
  return false;
}

void TimerThreads::reap_finished_locked() {
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (it->done) {
      it->thread.join();
      it = timers_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace vornai_vizez_desktop::host
