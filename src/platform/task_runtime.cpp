#include "platform/task_runtime.hpp"

namespace vornai_vizez_desktop::platform {

TaskRuntime::~TaskRuntime() {
  std::list<Task> remaining;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    remaining.splice(remaining.end(), tasks_);
  }
  // Joined here, so no task outlives its runtime; shutdown() has already given them their deadline.
  remaining.clear();
}

Result<void> TaskRuntime::spawn(std::string name, std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (stopped_) return fail("task_runtime_stopped");
  reap_finished_locked();
  auto& entry = tasks_.emplace_back();
  auto started = NamedThread::start(std::move(name), [this, &entry, task = std::move(task)] {
    try {
      task();
    } catch (...) {
      // A task answers its own call; an escaped exception must not end the process.
    }
    std::lock_guard done_lock(mutex_);
    entry.done = true;
    finished_.notify_all();
  });
  if (!started) {
    tasks_.pop_back();
    return std::unexpected(started.error());
  }
  entry.thread = std::move(*started);
  return {};
}

void TaskRuntime::reap_finished_locked() {
  for (auto it = tasks_.begin(); it != tasks_.end();) {
    if (it->done) {
      it->thread.join();
      it = tasks_.erase(it);
    } else {
      ++it;
    }
  }
}

void TaskRuntime::shutdown(Clock& clock, Clock::Duration deadline) {
  auto until = clock.now() + deadline;
  std::unique_lock lock(mutex_);
  stopped_ = true;
  // Polls in short slices on the injected clock, so a manual clock in tests never waits in real time.
  while (true) {
    reap_finished_locked();
    if (tasks_.empty() || clock.now() >= until) return;
    lock.unlock();
    clock.sleep_for(std::chrono::milliseconds(10));
    lock.lock();
  }
}

std::size_t TaskRuntime::running() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& task : tasks_) count += task.done ? 0 : 1;
  return count;
}

}  // namespace vornai_vizez_desktop::platform
