#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace vornai_vizez_desktop::platform {

// One event of a spawned child, in the order the watcher saw it.
struct ChildEvent {
  enum class Kind { stderr_line, stdout_line, error, terminated };

  Kind kind;
  // The line without its final LF (a CR before it is kept), or the error text.
  std::string bytes;
  // For `terminated`: the exit code when the child exited, the signal when a signal ended it.
  std::optional<int> exit_code;
  std::optional<int> signal;

  friend bool operator==(const ChildEvent&, const ChildEvent&) = default;
};

// A line longer than this arrives in pieces of this size, so a child that never writes LF cannot grow memory.
inline constexpr std::size_t kChildLineLimit = 64 * 1024;
// Queued output lines beyond this are dropped (errors and the termination always arrive): a chatty child whose
// events nobody reads never blocks and never grows memory without bound.
inline constexpr std::size_t kChildEventQueueLimit = 4096;

// The receiving end of a child's events. The channel closes once the child's output has reached end of input on
// both streams and its termination (or a watch error) was delivered.
class ChildEventChannel {
 public:
  // Blocks until an event arrives; nullopt once the channel is closed and empty.
  std::optional<ChildEvent> receive();
  // As `receive`, giving up at the deadline; `timed_out` tells the two empty answers apart.
  std::optional<ChildEvent> receive_until(std::chrono::steady_clock::time_point deadline, bool* timed_out = nullptr);
  // Lines dropped because the queue was full.
  std::size_t dropped_lines() const;

  // Sending side, used by the child's watcher.
  void push(ChildEvent event);
  void close();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ChildEvent> events_;
  std::size_t queued_lines_ = 0;
  std::size_t dropped_lines_ = 0;
  bool closed_ = false;
};

// Cuts a byte stream into lines of at most `kChildLineLimit` bytes. Whatever is left at end of input without a
// final LF becomes a last line.
class LineSplitter {
 public:
  template <typename Emit>
  void feed(const char* data, std::size_t size, Emit&& emit) {
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] == '\n') {
        emit(std::move(pending_));
        pending_.clear();
        continue;
      }
      pending_.push_back(data[i]);
      if (pending_.size() == kChildLineLimit) {
        emit(std::move(pending_));
        pending_.clear();
      }
    }
  }
  template <typename Emit>
  void finish(Emit&& emit) {
    if (!pending_.empty()) emit(std::move(pending_));
    pending_.clear();
  }

 private:
  std::string pending_;
};

}  // namespace vornai_vizez_desktop::platform
