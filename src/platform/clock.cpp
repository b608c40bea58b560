#include "platform/clock.hpp"

#include <time.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

namespace vornai_vizez_desktop::platform {

Clock::TimePoint SystemClock::now() const { return std::chrono::steady_clock::now(); }

std::int64_t SystemClock::wall_now_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t SystemClock::wall_now_ns() const {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
}

bool SystemClock::sleep_until(TimePoint deadline, std::stop_token stop) {
  // A sleep nothing can stop is one timed system call: a condition variable costs a mutex, a shared state and a
  // wake-up call on its way out, and the readiness loop sleeps this way every 50 ms. steady_clock is
  // CLOCK_MONOTONIC.
  if (!stop.stop_possible()) {
    auto since = deadline.time_since_epoch();
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec until{static_cast<time_t>(seconds.count()),
                   static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count())};
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    return true;
  }
  // Nothing else notifies this variable: only the deadline or the stop's callback ends the wait.
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  woken.wait_until(lock, stop, deadline, [] { return false; });
  return !stop.stop_requested();
}

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace vornai_vizez_desktop::platform
