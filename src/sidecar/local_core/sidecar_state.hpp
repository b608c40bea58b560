#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "platform/error.hpp"
#include "platform/job.hpp"
#include "platform/loopback_listener.hpp"
#include "platform/thread_group.hpp"
#include "sidecar/local_core/main_window_restore_gate.hpp"

namespace vornai_vizez_desktop::sidecar {

// What the program keeps about the running local core. Each slot has its own lock and no code path holds two.
class SidecarState {
 public:
  // Replaces a child stored earlier (released, not killed), then the token path, then marks the path stored.
  void store_child(platform::JobChild child, std::filesystem::path token_path);
  // Closes a job stored earlier, if any, and keeps the new one.
  void store_job(platform::Job job);
  // Removes the child and releases it: its input pipe closes, the process is not killed.
  void take_child();
  // Whether the job still has a live process; "SidecarUnavailable" without a job or when the query fails.
  Result<bool> job_has_active_processes();

  // Runs `use` with the job under the job slot's lock; no job gives nullopt. The listener check holds the lock
  // while it inspects the listening processes, so a concurrent stop waits for it.
  template <typename F>
  auto with_job(F use) -> std::optional<decltype(use(std::declval<platform::Job&>()))> {
    std::lock_guard lock(job_mutex_);
    if (!job_) return std::nullopt;
    return use(*job_);
  }
  // Whether the listeners on the local core's port are the job's own (no job gives nullopt), remembering between
  // calls where the job held them; under the job slot's lock like `with_job`.
  std::optional<Result<platform::ListenerOwnership>> local_core_listener_ownership();

  // The three steps of a stop, each independent of the others: close the job (every member dies), kill and
  // release the child, delete the token file (never a folder or a link). Never fails.
  void stop();

  // Set, and never cleared, before every stop or exit the program starts itself.
  std::atomic<bool>& stopping() { return stopping_; }
  MainWindowRestoreGate& restore_gate() { return restore_gate_; }

  // The watcher of the local core's events, the readiness thread and the storage restart, stopped and joined by
  // the shutdown after the local core's stop (which ends the process, closes the event channel and so ends the
  // watcher). Fails with the thread's start error, or "thread_group_stopped" once the shutdown has joined them.
  Result<void> start_thread(std::string name, platform::ThreadGroup::Body body);
  void join_threads();

 private:
  std::mutex child_mutex_;
  std::optional<platform::JobChild> child_;
  std::mutex job_mutex_;
  std::optional<platform::Job> job_;
  std::optional<platform::ListenerWatch> listener_watch_;
  std::mutex token_path_mutex_;
  std::optional<std::filesystem::path> token_path_;
  MainWindowRestoreGate restore_gate_;
  platform::ThreadGroup threads_;
  std::atomic<bool> token_path_stored_{false};
  std::atomic<bool> stopping_{false};
};

}  // namespace vornai_vizez_desktop::sidecar
