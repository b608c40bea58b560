/*
 * Keeps the running local core's job, child process and token path, and takes them down in a stop.
 * The store calls fill the slots, the queries answer from the job under its lock, and an empty job
 * slot means there is no local core to ask about. A stop moves the job and the child out of their
 * slots, so a repeated stop finds nothing left to close or kill.
 */
#include "sidecar/local_core/sidecar_state.hpp"

#include "platform/link_safe_files.hpp"
#include "sidecar/local_core/local_core_http.hpp"

namespace vornai_vizez_desktop::sidecar {

void SidecarState::store_child(platform::JobChild child, std::filesystem::path token_path) {
  {
    std::lock_guard lock(child_mutex_);
    child_ = std::move(child);
  }
  {
    std::lock_guard lock(token_path_mutex_);
    token_path_ = std::move(token_path);
  }
  // Set last: a stop that reads true finds a path in the slot, and one that reads false returns
  // without taking the path lock.
  token_path_stored_ = true;
}

void SidecarState::store_job(platform::Job job) {
  std::lock_guard lock(job_mutex_);
  if (job_) job_->close();
  job_ = std::move(job);
}

std::optional<Result<platform::ListenerOwnership>> SidecarState::local_core_listener_ownership() {
  std::lock_guard lock(job_mutex_);
  if (!job_) return std::nullopt;
  // Created at the first query and then kept, because what it remembers must carry over from call
  // to call.
  if (!listener_watch_) listener_watch_.emplace(kLocalCorePort);
  return listener_watch_->ownership(*job_);
}

void SidecarState::take_child() {
  std::lock_guard lock(child_mutex_);
  child_.reset();
}

Result<bool> SidecarState::job_has_active_processes() {
  std::lock_guard lock(job_mutex_);
  if (!job_) return fail("SidecarUnavailable");
  auto count = job_->active_process_count();
  if (!count) return fail("SidecarUnavailable");
  return *count != 0;
}

Result<void> SidecarState::start_thread(std::string name, platform::ThreadGroup::Body body) {
  return threads_.start(std::move(name), std::move(body));
}

void SidecarState::join_threads() {
  // Requested before joining, since a body that runs until it is asked to stop would keep the join
  // waiting.
  threads_.request_stop();
  threads_.join_all();
}

void SidecarState::stop() {
  {
    std::optional<platform::Job> job;
    {
      std::lock_guard lock(job_mutex_);
      // Emptied under the lock, so two concurrent stops cannot both close this job, and queries
      // see no job while the close still waits.
      job.swap(job_);
    }
    // Closed outside the lock: closing waits until every member is gone.
    if (job) job->close();
  }
  {
    std::optional<platform::JobChild> child;
    {
      std::lock_guard lock(child_mutex_);
      child.swap(child_);
    }
    if (child) (void)child->kill();
  }
  if (!token_path_stored_) return;
  std::filesystem::path token_path;
  {
    std::lock_guard lock(token_path_mutex_);
    if (!token_path_) return;
    token_path = *token_path_;
  }
  // The entry itself, never a link's target: a folder or a link of that name is left alone.
  auto handle = platform::open_entry(token_path);
  if (!handle) return;
  auto entry = platform::read_entry_info(handle->get());
  if (!entry || entry->type != platform::EntryType::RegularFile) return;
  (void)platform::remove_entry(token_path);
}

}  // namespace vornai_vizez_desktop::sidecar
