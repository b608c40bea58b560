#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <stop_token>

#include "platform/clock.hpp"

namespace vornai_vizez_desktop::platform {

// A clock that moves only when told. With auto-advance, a sleep moves the clock to its own deadline at once
// (single-threaded tests), unless its stop is already requested; without it, sleepers block until `advance`
// passes their deadline or their stop is requested.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(bool auto_advance = true, std::int64_t wall_start_ms = 1'767'225'600'000);

  TimePoint now() const override;
  std::int64_t wall_now_ms() const override;
  // The wall start plus the time advanced, to the nanosecond.
  std::int64_t wall_now_ns() const override;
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
