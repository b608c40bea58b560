#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/error.hpp"
#include "platform/thread.hpp"

namespace vornai_vizez_desktop::platform {

// The one owner of a set of named threads: it starts them, joins those that have ended whenever it starts another,
// and joins the rest at the end. Every member's body gets the group's stop token, so a sleep on a clock ends as
// soon as the group is stopped instead of at its deadline.
class ThreadGroup {
 public:
  using Body = std::function<void(std::stop_token)>;

  ThreadGroup() = default;
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  // Stops and joins every member.
  ~ThreadGroup();

  // Starts `body` on a new member; fails with "thread_group_stopped" after `request_stop`, or with the thread's
  // own start error.
  Result<void> start(std::string name, Body body, std::size_t stack_size = 0);
  Result<void> start(std::string name, std::function<void()> body, std::size_t stack_size = 0);

  // Requests the stop of every member's token and refuses new members.
  void request_stop();
  bool stop_requested() const { return stop_.stop_requested(); }

  // Waits until no member runs or the deadline passes on `clock`; true when none runs.
  bool wait_until_idle(Clock& clock, Clock::TimePoint deadline);
  // Joins every member. A member joining its own group is a programming error and fatal.
  void join_all();

  std::size_t running() const;

 private:
  struct Member {
    NamedThread thread;
    bool done = false;
  };
  void reap_finished_locked();
  void finished(Member& member);

  mutable std::mutex mutex_;
  std::stop_source stop_;
  std::list<Member> members_;
  std::size_t running_ = 0;
  std::vector<std::stop_source*> idle_waiters_;  // each wakes when the last running member ends
};

}  // namespace vornai_vizez_desktop::platform
