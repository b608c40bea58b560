/*
 * Runs members on threads that each hold a reference to their own list entry, so entries must keep
 * their addresses until their threads are joined. One mutex guards the list, the running count and
 * the idle waiters. A member's last step is finished, which marks its entry for a later start to
 * reap and wakes the waiters when the count reaches zero.
 */
#include "platform/thread_group.hpp"

#include <algorithm>
#include <utility>

namespace vornai_vizez_desktop::platform {

ThreadGroup::~ThreadGroup() {
  request_stop();
  join_all();
}

Result<void> ThreadGroup::start(std::string name, Body body, std::size_t stack_size) {
  std::lock_guard lock(mutex_);
  if (stop_.stop_requested()) return fail("thread_group_stopped");
  reap_finished_locked();
  Member& member = members_.emplace_back();
  // The member's end takes the lock, so it cannot mark itself done before its thread is stored below.
  auto started = NamedThread::start(
      std::move(name),
      [this, &member, body = std::move(body), token = stop_.get_token()] {
        body(token);
        finished(member);
      },
      stack_size);
  if (!started) {
    members_.pop_back();
    return std::unexpected(started.error());
  }
  member.thread = std::move(*started);
  // Counted before the lock is released, so a body that ends at once cannot lower the count first.
  ++running_;
  return {};
}

Result<void> ThreadGroup::start(std::string name, std::function<void()> body, std::size_t stack_size) {
  return start(std::move(name), Body([body = std::move(body)](std::stop_token) { body(); }), stack_size);
}

void ThreadGroup::finished(Member& member) {
  std::lock_guard lock(mutex_);
  member.done = true;
  if (--running_ == 0) {
    for (auto* waiter : idle_waiters_) waiter->request_stop();
  }
}

void ThreadGroup::request_stop() { stop_.request_stop(); }

bool ThreadGroup::wait_until_idle(Clock& clock, Clock::TimePoint deadline) {
  // Serves only as a wake-up signal: its stop ends the clock's sleep early.
  std::stop_source idle;
  {
    std::lock_guard lock(mutex_);
    if (running_ == 0) return true;
    idle_waiters_.push_back(&idle);
  }
  clock.sleep_until(deadline, idle.get_token());
  std::lock_guard lock(mutex_);
  // The pointer leads to a local and must go before the return; the count is read afresh because a
  // member may have started meanwhile.
  std::erase(idle_waiters_, &idle);
  return running_ == 0;
}

void ThreadGroup::join_all() {
  std::list<Member> members;
  {
    std::lock_guard lock(mutex_);
    // Joining happens without the lock, which ending members need; swapping a list keeps their
    // references valid.
    members.swap(members_);
  }
  for (auto& member : members) member.thread.join();
  // A member that ended after the swap has marked its entry in `members`, which is only destroyed here.
}

void ThreadGroup::reap_finished_locked() {
  for (auto it = members_.begin(); it != members_.end();) {
    if (it->done) {
      it->thread.join();
      it = members_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t ThreadGroup::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

}  // namespace vornai_vizez_desktop::platform
