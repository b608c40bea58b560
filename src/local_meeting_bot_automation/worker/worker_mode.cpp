#include "local_meeting_bot_automation/worker/worker_mode.hpp"

#include "local_meeting_bot_automation/protocol/byte_stream.hpp"
#include "local_meeting_bot_automation/worker/canonical_files.hpp"
#include "local_meeting_bot_automation/worker/worker_session.hpp"
#include "platform/link_safe_files.hpp"
#include "platform/process_table.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

bool is_meeting_automation_worker_invocation(std::span<const std::string> arguments) {
  return arguments.size() == 2 && arguments[1] == kWorkerArgument;
}

bool has_worker_parent() {
  const auto own_pid = static_cast<pid_t>(platform::current_process_id());
  auto own = platform::read_own_process_status();
  if (!own || own->parent <= 0 || own->parent == own_pid) return false;
  const pid_t parent_pid = own->parent;
  // Pinned first: every read below is of this very parent, even if it ends and its pid is reused meanwhile.
  auto pinned = platform::open_process_handle(parent_pid);
  if (!pinned) return false;

  auto parent_image = platform::read_process_executable(parent_pid);
  auto own_image = platform::read_process_executable(own_pid);
  if (!parent_image || !own_image) return false;
  auto parent_file = canonical_regular_file(*parent_image);
  auto own_file = canonical_regular_file(*own_image);
  if (!parent_file || !own_file || parent_file->native() != own_file->native()) return false;

  auto parent = platform::read_process_status(parent_pid);
  if (!parent || parent->ended() || parent->start_time == 0 || own->start_time == 0 ||
      parent->start_time > own->start_time)
    return false;
  // Still the same parent: it did not end (and the pid was not reused) while it was looked at.
  auto exited = platform::process_handle_exited(pinned->get());
  return exited && !*exited && platform::current_parent_process_id() == parent_pid;
}

int run_meeting_automation_worker(platform::Clock& clock) {
  if (!has_worker_parent()) return kWorkerRefusedExitCode;
  WorkerWorld world = read_worker_world(clock);
  // Standard input and output belong to the frames alone; nothing else of the worker writes to them.
  FileDescriptorSource input(0);
  FileDescriptorSink output(1);
  return serve_worker_session(input, output, world) ? 0 : kWorkerRefusedExitCode;
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
