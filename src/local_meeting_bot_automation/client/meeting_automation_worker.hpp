#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "local_meeting_bot_automation/client/reply_channel.hpp"
#include "local_meeting_bot_automation/protocol/automation_error_code.hpp"
#include "local_meeting_bot_automation/protocol/byte_stream.hpp"
#include "platform/clock.hpp"
#include "platform/error.hpp"
#include "platform/job.hpp"
#include "platform/thread.hpp"
#include "platform/unique_fd.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

inline constexpr std::string_view kAutomationWorkerUnavailable = "automation_worker_unavailable";
inline constexpr std::string_view kWorkerReaderThreadName = "vornai-meeting-worker-reader";

// Polls of the worker's job while it is stopped.
inline constexpr std::chrono::milliseconds kWorkerJobPoll{25};
// Releasing a worker that is still running stops it within this.
inline constexpr std::chrono::seconds kWorkerReleaseStop{1};
// How long a killed worker is waited for; SIGKILL ends it in far less.
inline constexpr std::chrono::seconds kWorkerKillWait{2};

// The program's own file, which the worker runs as: absolute and a regular file now.
Result<std::filesystem::path> locate_automation_worker_executable();

// One worker process in a job of its own. Releasing it (its destruction) stops the worker within a second, closes
// its input (the worker's normal end), closes the job (which kills whatever is left) and joins its reader thread.
class MeetingAutomationWorker {
 public:
  MeetingAutomationWorker(platform::Clock& clock, platform::Job job, platform::JobChild child,
                          std::string profile_path);
  MeetingAutomationWorker(const MeetingAutomationWorker&) = delete;
  MeetingAutomationWorker& operator=(const MeetingAutomationWorker&) = delete;
  ~MeetingAutomationWorker();

  pid_t pid() const { return child_.pid(); }
  const std::string& profile_path() const { return profile_path_; }
  // Every START and COMMAND frame is written here.
  ByteSink& input() { return input_sink_; }
  // The worker's standard output, once; empty afterwards.
  platform::UniqueFd take_output();
  // Starts the reader thread on the output, which then belongs to it. Fails with "thread_start_failed:<errno>"
  // or "worker_output_taken".
  Result<void> start_reader(ReplySender sender);

  platform::Clock& clock() { return clock_; }
  platform::Job& job() { return job_; }
  platform::JobChild& child() { return child_; }
  bool terminated() const { return terminated_; }
  void mark_terminated() { terminated_ = true; }

 private:
  platform::Clock& clock_;
  platform::Job job_;
  platform::JobChild child_;
  platform::UniqueFd output_;
  std::string profile_path_;
  FileDescriptorSink input_sink_;
  bool terminated_ = false;
  std::shared_ptr<ReplyChannel> reader_channel_;
  std::optional<platform::NamedThread> reader_;
};

// Starts the worker in a new kill-on-close job with the one worker argument, a pipe on standard input, a raw pipe
// on standard output and standard error discarded. Every failure is `ChannelBroken`, and leaves no process.
std::expected<std::unique_ptr<MeetingAutomationWorker>, AutomationErrorCode> spawn_meeting_automation_worker(
    platform::Clock& clock, const std::filesystem::path& executable, const std::filesystem::path& profile);

// Ends the worker process once: killed and waited for unless it has already ended.
void terminate_worker_process(MeetingAutomationWorker& worker);

// Ends the worker and everything in its job: the process first, then, past half the time left, the whole job. True
// when the job is empty by `deadline`; a deadline already past still looks once, and once more after the job's end.
bool stop_meeting_automation_worker(MeetingAutomationWorker& worker, platform::Clock::TimePoint deadline);

// The reader thread's body: every frame of the worker's output goes into the channel in order, until the first
// read error (forwarded) or the receiving end's going.
void run_worker_reply_reader(platform::UniqueFd output, ReplySender sender);

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
