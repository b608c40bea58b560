#include "platform/clock.hpp"

#include <thread>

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

void SystemClock::sleep_until(TimePoint deadline) { std::this_thread::sleep_until(deadline); }

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace vornai_vizez_desktop::platform
