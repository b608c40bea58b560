#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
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
  using Clock::sleep_until;
  bool sleep_until(TimePoint deadline, std::stop_token stop) override;
};

// The process-wide real clock.
Clock& system_clock();

// A clock that moves only when told. With auto-advance, a sleep moves the clock to its own deadline at once
// (single-threaded tests), unless its stop is already requested; without it, sleepers block until `advance`
// passes their deadline or their stop is requested.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(bool auto_advance = true, std::int64_t wall_start_ms = 1'767'225'600'000);

  TimePoint now() const override;
  std::int64_t wall_now_ms() const override;
  using Clock::sleep_until;
  bool sleep_until(TimePoint deadline, std::stop_token stop) override;

  void advance(Duration duration);
  // How many sleeps are blocked now; lets a test wait until a thread has reached its timer.
  int sleepers() const;
  void wait_for_sleepers(int count) const;
  // How many sleeps are blocked with their deadline still ahead; a sleeper whose deadline has passed but that has
  // not yet run again is not counted, so a test can tell that every woken thread has moved on.
  int sleepers_not_due() const;

 private:
  mutable std::mutex mutex_;
  // `_any`, so that a sleeper's stop token wakes it under the same lock as `advance` does.
  mutable std::condition_variable_any changed_;
  bool auto_advance_;
  TimePoint now_{};
  std::int64_t wall_start_ms_;
  int sleepers_ = 0;
  std::multiset<TimePoint> deadlines_;
};

}  // namespace vornai_vizez_desktop::platform
