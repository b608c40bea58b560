/*
 * Starts an executable as a worker process in a job of its own, carries its replies into a channel
 * from a reader thread, and ends it in stages. Spawning hands the job and the child to a worker
 * object, which owns them until its destruction. A stop kills the child, polls the job until it is
 * empty and, if that takes too long, terminates the whole job; destruction runs this stop before
 * it joins the reader.
 */
#include "local_meeting_bot_automation/client/meeting_automation_worker.hpp"

#include <algorithm>

#include "local_meeting_bot_automation/protocol/worker_argument.hpp"
#include "local_meeting_bot_automation/protocol/worker_frames.hpp"
#include "platform/executable_path.hpp"
#include "platform/link_safe_files.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

namespace fs = std::filesystem;
using platform::Clock;

Result<fs::path> locate_automation_worker_executable() {
  auto unavailable = [] { return fail(std::string(kAutomationWorkerUnavailable)); };
  auto path = platform::current_executable_path();
  if (!path || !path->is_absolute()) return unavailable();
  auto entry = platform::open_entry(*path);
  if (!entry) return unavailable();
  // The type is read from the opened entry, so it describes the file that was opened and not a
  // second lookup of the path.
  auto info = platform::read_entry_info(entry->get());
  if (!info || info->type != platform::EntryType::RegularFile) return unavailable();
  return *path;
}

// `output_` and `input_sink_` draw on `child_`, so `child_` must stay declared before them. The
// sink only uses the input's descriptor, while `child_` goes on owning it.
MeetingAutomationWorker::MeetingAutomationWorker(Clock& clock, platform::Job job, platform::JobChild child,
                                                 std::string profile_path)
    : clock_(clock),
      job_(std::move(job)),
      child_(std::move(child)),
      output_(std::move(child_.output())),
      profile_path_(std::move(profile_path)),
      input_sink_(child_.input().get()) {}

MeetingAutomationWorker::~MeetingAutomationWorker() {
  stop_meeting_automation_worker(*this, clock_.now() + kWorkerReleaseStop);
  child_.input().reset();
  // Closing the job must precede the join: a process left in it could hold the output pipe open
  // and keep the reader waiting in its read.
  job_.close();
  // With the worker gone its output ends, so the reader forwards that end unless its queue is full and nobody
  // reads: giving up the receiving side here frees it either way.
  if (reader_channel_) reader_channel_->drop_receiver();
  if (reader_) reader_->join();
}

platform::UniqueFd MeetingAutomationWorker::take_output() { return std::move(output_); }

Result<void> MeetingAutomationWorker::start_reader(ReplySender sender) {
  if (!output_) return fail("worker_output_taken");
  // Fetched before the sender is moved away, as the destructor needs the channel to release a
  // reader blocked on a full queue.
  auto channel = sender.channel();
  // The output leaves the member before the thread exists, so after a failed thread start a second
  // call answers "worker_output_taken".
  auto output = std::make_shared<platform::UniqueFd>(std::move(output_));
  auto shared_sender = std::make_shared<ReplySender>(std::move(sender));
  auto thread = platform::NamedThread::start(std::string(kWorkerReaderThreadName), [output, shared_sender]() mutable {
    run_worker_reply_reader(std::move(*output), std::move(*shared_sender));
  });
  if (!thread) return std::unexpected(thread.error());
  reader_channel_ = std::move(channel);
  reader_.emplace(std::move(*thread));
  return {};
}

std::expected<std::unique_ptr<MeetingAutomationWorker>, AutomationErrorCode> spawn_meeting_automation_worker(
    Clock& clock, const fs::path& executable, const fs::path& profile) {
  if (!executable.is_absolute() || !profile.is_absolute()) return std::unexpected(AutomationErrorCode::ChannelBroken);
  auto job = platform::Job::create();
  if (!job) return std::unexpected(AutomationErrorCode::ChannelBroken);
  platform::SpawnSpec spec;
  spec.program = executable.string();
  // The profile path is not on the command line; the worker object keeps it for its callers.
  spec.arguments = {std::string(kWorkerArgument)};
  spec.input = platform::ChildStream::pipe;
  spec.output = platform::ChildStream::raw_pipe;
  spec.error = platform::ChildStream::null_device;
  // The keeper starts the child inside the job, so there is no moment at which it runs outside it.
  auto child = job->spawn(spec);
  // A child without both pipes counts as a failure too, and closing the job ends it.
  if (!child || !child->input() || !child->output()) {
    job->close();
    return std::unexpected(AutomationErrorCode::ChannelBroken);
  }
  return std::make_unique<MeetingAutomationWorker>(clock, std::move(*job), std::move(*child), profile.string());
}

void terminate_worker_process(MeetingAutomationWorker& worker) {
  if (worker.terminated()) return;
  auto exited = worker.child().has_exited();
  // A failed exit query is treated as still running, so the kill is tried.
  if (!exited || !*exited) {
    if (worker.child().kill()) {
      auto& clock = worker.clock();
      (void)worker.child().wait_for_exit(clock, clock.now() + kWorkerKillWait);
    }
  }
  // Marked even when the kill or the wait failed: later calls return at once, and whatever is left
  // falls to the job's termination.
  worker.mark_terminated();
}

namespace {

bool job_empty(const platform::Job& job) {
  auto count = job.active_process_count();
  // A failed count reads as not empty, so an error does not pass for a finished stop.
  return count && *count == 0;
}

// Looks at the job until `until`, sleeping at most one poll between looks; true as soon as it is empty.
bool poll_job_until(MeetingAutomationWorker& worker, Clock::TimePoint until) {
  auto& clock = worker.clock();
  for (;;) {
    if (job_empty(worker.job())) return true;
    auto now = clock.now();
    if (now >= until) return false;
    clock.sleep_until(std::min<Clock::TimePoint>(until, now + kWorkerJobPoll));
  }
}

}  // namespace

bool stop_meeting_automation_worker(MeetingAutomationWorker& worker, Clock::TimePoint deadline) {
  terminate_worker_process(worker);
  auto& clock = worker.clock();
  auto now = clock.now();
  // The time is read after the process has been dealt with, so only what remains is halved. With
  // 1000 ms left, the job gets 500 ms to empty by itself and the rest after its termination.
  auto midpoint = deadline > now ? now + (deadline - now) / 2 : now;
  if (poll_job_until(worker, midpoint)) return true;
  if (!worker.job().terminate()) return false;
  return poll_job_until(worker, deadline);
}

void run_worker_reply_reader(platform::UniqueFd output, ReplySender sender) {
  FileDescriptorSource source(output.get());
  for (;;) {
    auto reply = read_worker_reply(source);
    // Noted before the reply is moved away. A read error is still sent, as the last item, and then
    // ends the loop.
    const bool ended = !reply.has_value();
    if (!sender.send(std::move(reply)) || ended) break;
  }
  output.reset();
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
