#include "platform/task_runtime.hpp"

namespace vornai_vizez_desktop::platform {

Result<void> TaskRuntime::spawn(std::string name, TaskExit exit, std::function<void()> task) {
  ThreadGroup& group = exit == TaskExit::block ? block_ : abandon_;
  auto started = group.start(std::move(name), [task = std::move(task)] {
    try {
      task();
    } catch (...) {
      // A task answers its own call; an escaped exception must not end the process.
    }
  });
  if (!started && group.stop_requested()) return fail("task_runtime_stopped");
  return started;
}

bool TaskRuntime::shutdown(Clock& clock, Clock::Duration bound) {
  const auto deadline = clock.now() + bound;
  block_.request_stop();
  abandon_.request_stop();
  if (!block_.wait_until_idle(clock, deadline) || abandon_.running() != 0) return false;
  // An ended task's thread still holds the task and with it its call, whose release needs the shell that made it:
  // joined here, while the caller's owners still exist, never later in the destructor.
  block_.join_all();
  abandon_.join_all();
  return true;
}

}  // namespace vornai_vizez_desktop::platform
