#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/clock.hpp"
#include "platform/error.hpp"
#include "platform/thread.hpp"

namespace vornai_vizez_desktop::platform {

// Runs commands' tasks and their blocking steps off the event loop. Each task gets a named thread of its own:
// tasks block (on window queries, file work, the local core), so a small shared pool could starve them. Finished
// threads are joined as new tasks arrive and at shutdown.
class TaskRuntime {
 public:
  TaskRuntime() = default;
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;
  ~TaskRuntime();

  // Starts `task`; nothing waits for it. Fails with "task_runtime_stopped" after shutdown, or when the system
  // refuses a thread.
  Result<void> spawn(std::string name, std::function<void()> task);

  // Runs a blocking step on a thread of its own and waits for it. No value when the step ended without a result
  // (it threw), so the caller can answer its own "<step>_failed" code.
  template <typename F>
  std::optional<std::invoke_result_t<F&>> run_blocking(F step);

  // Refuses new tasks and waits until the running ones end or the deadline passes; tasks still running then end
  // with the process.
  void shutdown(Clock& clock, Clock::Duration deadline);

  std::size_t running() const;

 private:
  struct Task {
    NamedThread thread;
    std::atomic<bool> done{false};
  };
  void reap_finished_locked();

  mutable std::mutex mutex_;
  std::condition_variable finished_;
  std::list<Task> tasks_;
  bool stopped_ = false;
};

template <typename F>
std::optional<std::invoke_result_t<F&>> TaskRuntime::run_blocking(F step) {
  using R = std::invoke_result_t<F&>;
  std::optional<R> result;
  auto thread = NamedThread::start("vornai-blocking", [&] {
    try {
      result.emplace(step());
    } catch (...) {
      result.reset();
    }
  });
  if (!thread) return std::nullopt;
  thread->join();
  return result;
}

}  // namespace vornai_vizez_desktop::platform
