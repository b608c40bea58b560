// The program's worker entry as `main.cpp` dispatches it, with a scripted worker behind it that speaks the real
// pipe protocol. FAKE_WORKER_SCRIPT picks the script; FAKE_WORKER_LOG, when set, names a file that gets one line
// per frame read ("start", "command <n>", "end").
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

PageObservation observation() {
  return {page_bit_mask(PageBit::document_ready), PageVariant::consumer, MeetingProvider::GoogleMeet};
}

// Scripts:
//   answer   one reply per command: an observation, or the leave's result for `leave`
//   silent   reads every frame and never answers
//   exit     ends right after START
//   flood:N  after START writes N observations at once, then reads until its input ends
//   lf       answers each command with an observation whose every id byte and whose browser pid are LF
int run_fake_worker(std::string_view script) {
  FileDescriptorSource input(STDIN_FILENO);
  FileDescriptorSink output(STDOUT_FILENO);
  WorkerIdentity identity;
  std::uint64_t sequence = 0;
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
    if (script == "lf") {
      WorkerIdentity lf_identity{0, 0x0a0a0a0a0a0a0a0aULL};
      for (int i = 0; i < 16; ++i) lf_identity.session_id = (lf_identity.session_id << 8) | 0x0a;
      if (!write_observation(output, lf_identity, 0x0a0a0a0a0a0a0a0aULL, 0x0a0a0a0a, observation())) return 1;
      continue;
    }
    if (command.command == WorkerCommand::leave) {
      if (!write_leave_result(output, command.identity, ++sequence, LeaveOutcome{true, true, false, false})) return 1;
    } else if (!write_observation(output, command.identity, ++sequence, 4242, observation())) {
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
