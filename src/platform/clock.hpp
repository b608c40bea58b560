#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>

namespace vornai_vizez_desktop::platform {

// Every deadline, timer and sleep goes through a clock, so that tests run hour-long limits in microseconds.
class Clock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // Milliseconds since 1970 on the wall clock, for times reported to people and pages.
  virtual std::int64_t wall_now_ms() const = 0;
  // Nanoseconds since 1970 on the wall clock (negative before it), for names made within one millisecond. A clock
  // that knows only milliseconds gives whole ones.
  virtual std::int64_t wall_now_ns() const { return wall_now_ms() * 1'000'000; }
  // Sleeps until the deadline or until `stop` is requested, whichever comes first; a stop requested before the
  // call ends it at once. False when the stop is requested by the time it wakes: its owner must not act then.
  virtual bool sleep_until(TimePoint deadline, std::stop_token stop) = 0;
  void sleep_until(TimePoint deadline) { sleep_until(deadline, std::stop_token()); }
  void sleep_for(Duration duration) { sleep_until(now() + duration); }
};

class SystemClock final : public Clock {
 public:
  TimePoint now() const override;
  std::int64_t wall_now_ms() const override;
  std::int64_t wall_now_ns() const override;
  using Clock::sleep_until;
  bool sleep_until(TimePoint deadline, std::stop_token stop) override;
};

// The process-wide real clock.
Clock& system_clock();

#include <stop_token>
}  // namespace vornai_vizez_desktop::platform
