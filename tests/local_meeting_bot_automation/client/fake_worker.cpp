// The program's worker entry as `main.cpp` dispatches it, with a scripted worker behind it that speaks the real
// pipe protocol. FAKE_WORKER_SCRIPT picks the script; FAKE_WORKER_LOG, when set, names a file that gets one line
// per frame read ("start", "command <n>", "end").
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "local_meeting_bot_automation/client/meeting_automation_worker.hpp"
#include "local_meeting_bot_automation/protocol/byte_stream.hpp"
#include "local_meeting_bot_automation/protocol/worker_frames.hpp"
#include "local_meeting_bot_automation/worker/worker_mode.hpp"

using namespace vornai_vizez_desktop::local_meeting_bot_automation;

namespace {

void log_line(const std::string& line) {
  const char* path = std::getenv("FAKE_WORKER_LOG");
  if (path == nullptr) return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

// Keeps what is written, so that a frame can be sent in part.
class KeptBytes final : public ByteSink {
 public:
  std::expected<void, std::error_code> write(std::span<const std::byte> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return {};
  }
  std::span<const std::byte> first_half() const { return std::span(bytes_).first(bytes_.size() / 2); }

 private:
  std::vector<std::byte> bytes_;
};

// A /bin/sleep child, returned once it runs that image, so that whoever reads its /proc entry sees the sleep.
pid_t start_sleep() {
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const std::string exe = "/proc/" + std::to_string(child) + "/exe";
  for (int i = 0; i < 1000; ++i) {
    std::error_code error;
    if (std::filesystem::read_symlink(exe, error).filename() == "sleep") break;
    ::usleep(10'000);
  }
  return child;
}

// The pid a `report:` script names as the browser's; 4242 (no such process here) for the other scripts.
pid_t reported_browser(std::string_view script) {
  if (script == "report:self") return ::getpid();
  if (script == "report:parent") return ::getppid();
  if (script == "report:sleep-child") return start_sleep();
  if (script != "report:sleep-grandchild") return 4242;
  int ends[2];
  if (::pipe(ends) != 0) return 4242;
  if (::fork() == 0) {
    const pid_t grandchild = start_sleep();
    (void)::write(ends[1], &grandchild, sizeof grandchild);
    ::execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  pid_t grandchild = 4242;
  if (::read(ends[0], &grandchild, sizeof grandchild) != sizeof grandchild) grandchild = 4242;
  ::close(ends[0]);
  ::close(ends[1]);
  return grandchild;
}

PageObservation observation() {
  return {page_bit_mask(PageBit::document_ready), PageVariant::consumer, MeetingProvider::GoogleMeet};
}

// Scripts:
//   answer   one reply per command: an observation, or the leave's result for `leave`
//   silent   reads every frame and never answers
//   exit     ends right after START
//   flood:N  after START writes N observations at once, then reads until its input ends
//   lf       answers each command with an observation whose every id byte and whose browser pid are LF
//   torn     answers the first command with half an observation frame, then is killed
//   late-failure  answers no command but the leave, and that one first with the FAILURE it owed the command
//            before, as a worker does that answers a command the main side has given up on, then with its result
//   report:W as `answer`, with W's pid as the browser's: self, parent, sleep-child (a /bin/sleep it starts) or
//            sleep-grandchild (a /bin/sleep started by a child of its own, itself a /bin/sleep by then)
int run_fake_worker(std::string_view script) {
  FileDescriptorSource input(STDIN_FILENO);
  FileDescriptorSink output(STDOUT_FILENO);
  WorkerIdentity identity;
  std::uint64_t sequence = 0;
  const pid_t browser = reported_browser(script);
  for (;;) {
    auto request = read_worker_request(input);
    if (!request) {
      log_line("error " + std::to_string(static_cast<int>(request.error())));
      return 1;
    }
    if (std::holds_alternative<EndOfInput>(*request)) {
      log_line("end");
      return 0;
    }
    if (auto* start = std::get_if<StartRequest>(&*request)) {
      log_line("start");
      identity = start->identity;
      if (script == "exit") return 0;
      if (script.starts_with("flood:")) {
        long count = std::strtol(std::string(script.substr(6)).c_str(), nullptr, 10);
        for (long i = 0; i < count; ++i)
          if (!write_observation(output, identity, ++sequence, 4242, observation())) return 1;
      }
      continue;
    }
    auto& command = std::get<CommandRequest>(*request);
    log_line("command " + std::to_string(static_cast<int>(command.command)));
    if (script == "silent" || script.starts_with("flood:")) continue;
    if (script == "torn") {
      KeptBytes frame;
      (void)write_observation(frame, command.identity, ++sequence, 4242, observation());
      (void)output.write(frame.first_half());
      (void)output.flush();
      ::raise(SIGKILL);
    }
    if (script == "lf") {
      WorkerIdentity lf_identity{0, 0x0a0a0a0a0a0a0a0aULL};
      for (int i = 0; i < 16; ++i) lf_identity.session_id = (lf_identity.session_id << 8) | 0x0a;
      if (!write_observation(output, lf_identity, 0x0a0a0a0a0a0a0a0aULL, 0x0a0a0a0a, observation())) return 1;
      continue;
    }
    if (script == "late-failure") {
      if (command.command != WorkerCommand::leave) continue;
      if (!write_failure(output, command.identity, ++sequence, AutomationErrorCode::UnsupportedPage)) return 1;
    }
    if (command.command == WorkerCommand::leave) {
      if (!write_leave_result(output, command.identity, ++sequence, LeaveOutcome{true, true, false, false})) return 1;
    } else if (!write_observation(output, command.identity, ++sequence, static_cast<std::uint32_t>(browser),
                                  observation())) {
      return 1;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> arguments(argv, argv + argc);
  // "--locate" prints what the worker's locator answers; "--locate-after-replace" first puts a copy of its own file
  // in its place, as an update of the program would while it runs.
  if (arguments.size() == 2 && (arguments[1] == "--locate" || arguments[1] == "--locate-after-replace")) {
    if (arguments[1] == "--locate-after-replace") {
      std::string self = arguments[0];
      std::string command = "cp '" + self + "' '" + self + ".copy' && mv '" + self + ".copy' '" + self + "'";
      if (std::system(command.c_str()) != 0) return 3;
    }
    auto located = locate_automation_worker_executable();
    std::printf("%s\n", located ? located->c_str() : located.error().code.c_str());
    return 0;
  }
  if (!is_meeting_automation_worker_invocation(arguments)) return 2;
  const char* script = std::getenv("FAKE_WORKER_SCRIPT");
  return run_fake_worker(script != nullptr ? script : "answer");
}
