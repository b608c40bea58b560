#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/clock.hpp"
#include "platform/error.hpp"
#include "platform/thread_group.hpp"

namespace vornai_vizez_desktop::platform {

// What the program's exit does with a task that still runs.
enum class TaskExit {
  // The exit waits for it, up to the shutdown's bound.
  block,
  // The process may end under it: the exit then ends the process at once, so nothing it uses is destroyed first.
  abandon,
};

// Runs commands' tasks off the event loop. Each task gets a named thread of its own: tasks block (on window
// queries, file work, the local core), so a small shared pool could starve them.
class TaskRuntime {
 public:
  TaskRuntime() = default;
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Starts `task`; nothing waits for it. Fails with "task_runtime_stopped" after shutdown, or when the system
  // refuses a thread.
  Result<void> spawn(std::string name, TaskExit exit, std::function<void()> task);

  // Runs a blocking step on the calling task's own thread. No value when the step ended without a result (it
  // threw), so the caller can answer its own "<step>_failed" code.
  template <typename F>
  std::optional<std::invoke_result_t<F&>> run_blocking(F step);

  // Refuses new tasks and waits until the `block` tasks have ended or `bound` has passed. True when no task of
  // either kind runs any more; every task has then been released (its thread joined, what it held destroyed).
  // Otherwise the process must end without destroying what the tasks use.
  bool shutdown(Clock& clock, Clock::Duration bound);

  std::size_t running() const { return block_.running() + abandon_.running(); }

 private:
  ThreadGroup block_;
  ThreadGroup abandon_;
};

template <typename F>
std::optional<std::invoke_result_t<F&>> TaskRuntime::run_blocking(F step) {
  try {
    return step();
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace vornai_vizez_desktop::platform
