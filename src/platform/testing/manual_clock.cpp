/*
 * A clock for tests whose time moves only when told to. Sleepers block on one condition variable
 * until `advance` reaches their deadline or a stop is requested; in auto-advance mode a sleep
 * jumps the time forward instead. A test can wait for sleepers to register before advancing, so
 * that it doesn't race them.
 */
#include "platform/testing/manual_clock.hpp"

#include <iterator>

namespace vornai_vizez_desktop::platform {

ManualClock::ManualClock(bool auto_advance, std::int64_t wall_start_ms)
    : auto_advance_(auto_advance), wall_start_ms_(wall_start_ms) {}

Clock::TimePoint ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::int64_t ManualClock::wall_now_ms() const {
  std::lock_guard lock(mutex_);
  return wall_start_ms_ + std::chrono::duration_cast<std::chrono::milliseconds>(now_.time_since_epoch()).count();
}

std::int64_t ManualClock::wall_now_ns() const {
  std::lock_guard lock(mutex_);
  return wall_start_ms_ * 1'000'000 +
         std::chrono::duration_cast<std::chrono::nanoseconds>(now_.time_since_epoch()).count();
}

bool ManualClock::sleep_until(TimePoint deadline, std::stop_token stop) {
  std::unique_lock lock(mutex_);
  if (auto_advance_) {
    if (stop.stop_requested()) return false;
    if (deadline > now_) now_ = deadline;
    changed_.notify_all();
    return true;
  }
  ++sleepers_;
  // Erasing through this iterator later removes just this sleeper's entry, even when others share
  // the deadline.
  auto entry = deadlines_.insert(deadline);
  changed_.notify_all();
  changed_.wait(lock, stop, [&] { return now_ >= deadline; });
  deadlines_.erase(entry);
  --sleepers_;
  changed_.notify_all();
  // A requested stop gives false even if the deadline was reached too.
  return !stop.stop_requested();
}

void ManualClock::advance(Duration duration) {
  std::lock_guard lock(mutex_);
  now_ += duration;
  changed_.notify_all();
}

int ManualClock::sleepers() const {
  std::lock_guard lock(mutex_);
  return sleepers_;
}

void ManualClock::wait_for_sleepers(int count) const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return sleepers_ >= count; });
}

int ManualClock::sleepers_not_due() const {
  std::lock_guard lock(mutex_);
  // A deadline equal to now counts as due: at 10, deadlines 5, 10 and 20 give 1.
  return static_cast<int>(std::distance(deadlines_.upper_bound(now_), deadlines_.end()));
}

}  // namespace vornai_vizez_desktop::platform
