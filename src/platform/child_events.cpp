/*
 * Passes a child's events from a sending thread to a receiver through one queue, with a mutex
 * guarding the queue, its counters and the closed flag. Closing wakes waiting receivers but
 * discards nothing: queued events are still handed out first.
 */
#include "platform/child_events.hpp"

namespace vornai_vizez_desktop::platform {

std::optional<ChildEvent> ChildEventChannel::receive() {
  return receive_until(std::chrono::steady_clock::time_point::max());
}

std::optional<ChildEvent> ChildEventChannel::receive_until(std::chrono::steady_clock::time_point deadline,
                                                           bool* timed_out) {
  std::unique_lock lock(mutex_);
  bool ready = changed_.wait_until(lock, deadline, [&] { return !events_.empty() || closed_; });
  // False for a closed channel, so the caller can tell the end from a timeout.
  if (timed_out != nullptr) *timed_out = !ready;
  if (events_.empty()) return std::nullopt;
  ChildEvent event = std::move(events_.front());
  events_.pop_front();
  // Must mirror the count in `push`, or the queue would start dropping lines too early.
  if (event.kind == ChildEvent::Kind::stdout_line || event.kind == ChildEvent::Kind::stderr_line) --queued_lines_;
  return event;
}

std::size_t ChildEventChannel::dropped_lines() const {
  std::lock_guard lock(mutex_);
  return dropped_lines_;
}

void ChildEventChannel::push(ChildEvent event) {
  {
    std::lock_guard lock(mutex_);
    bool line = event.kind == ChildEvent::Kind::stdout_line || event.kind == ChildEvent::Kind::stderr_line;
    // The new line is dropped, not the oldest.
    if (line && queued_lines_ >= kChildEventQueueLimit) {
      ++dropped_lines_;
      return;
    }
    if (line) ++queued_lines_;
    events_.push_back(std::move(event));
  }
  changed_.notify_all();
}

void ChildEventChannel::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

}  // namespace vornai_vizez_desktop::platform
