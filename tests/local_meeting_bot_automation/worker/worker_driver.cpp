// The meeting automation worker driven from outside, for the bot tests under tests/support/bot-harness.sh.
//   worker_driver [OPTION...]
//     --profile PATH     the profile path the START carries (default: the prepared "edge-profile" folder)
//     --url URL          the meeting link (default https://meet.vornai.localhost/abc-defg-hij)
//     --provider NAME    google-meet (default), zoom or teams
//     --command NAME[:VERDICT]
//                        a COMMAND after the START (load, sign_in_check, prepare, join, admission, monitor, leave);
//                        repeatable, each sent 250 ms after the reply to the one before. With a VERDICT (a
//                        classifier action's name) it is sent again until its reply classifies so, at most 120
//                        times. Two more names stand in the same list: "start" sends the START again,
//                        "next_generation" a load COMMAND for the session's generation + 1
//     --classify         adds to each reply of a command its phase, the milliseconds since the START and, for an
//                        OBSERVATION, the verdict of the provider's classifier for that phase (admission with a
//                        tracker across the run) with its reason where it has one, and the milliseconds from the
//                        command's send to its reply
//     --raw HEX          bytes written as they are instead of the START and commands; repeatable
//     --hold-ms N        keeps the worker's input open N ms after the last frame (default 0)
//     --hold-until PATH  ... or until PATH exists (checked every 20 ms, at most 60 s)
// It prepares the profile as the main side does, starts itself as the worker inside a job of its own (so the
// worker's parent is the job's keeper, a fork of this same executable, and the real parent check passes), prints
// one JSON line per reply, then {"exit": <status>, "signal": <n or null>, "job_empty": <bool>,
// "exit_after_close_ms": <from the close of the worker's input to its end>, "stderr": [<the worker's lines>]}.
// Started with the worker argument alone, it is the worker.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "local_meeting_bot_automation/profile/bot_profile.hpp"
#include "local_meeting_bot_automation/protocol/worker_frames.hpp"
#include "local_meeting_bot_automation/providers/provider_adapter.hpp"
#include "local_meeting_bot_automation/testing/byte_buffers.hpp"
#include "local_meeting_bot_automation/worker/worker_mode.hpp"
#include "platform/executable_path.hpp"
#include "platform/job.hpp"
#include "platform/process_setup.hpp"

namespace {

namespace app = vornai_vizez_desktop;
namespace automation = app::local_meeting_bot_automation;
using automation::AutomationErrorCode;
using namespace std::chrono_literals;

constexpr const char* kErrorNames[] = {
    "InvalidMeetingUrl",   "PolicyViolation",  "UnsupportedPage",    "SignInRequired",       "MfaRequired",
    "CaptchaRequired",     "ConsentRequired",  "MeetingNotStarted",  "MeetingNotFound",      "MeetingEnded",
    "WaitingRoom",         "JoinRejected",     "ExternalBotBlocked", "JoinVerificationFailed", "BrowserPolicyBlocked",
    "ReconnectExhausted",  "LeaveFailed",      "Cancelled",          "TimedOut",             "SessionMismatch",
    "StaleReply",          "MessageTooLarge",  "ChannelBroken",      "BrowserUnavailable",   "ProfileUnavailable",
    "CleanupFailed"};
constexpr const char* kCommandNames[] = {"load", "sign_in_check", "prepare", "join", "admission", "monitor", "leave"};
constexpr std::pair<automation::ClassifierAction, const char*> kActionNames[] = {
    {automation::ClassifierAction::PageLoaded, "PageLoaded"},
    {automation::ClassifierAction::NoSignInBlocker, "NoSignInBlocker"},
    {automation::ClassifierAction::ReadyToJoin, "ReadyToJoin"},
    {automation::ClassifierAction::JoinRequested, "JoinRequested"},
    {automation::ClassifierAction::KeepWaiting, "KeepWaiting"},
    {automation::ClassifierAction::InWaitingRoom, "InWaitingRoom"},
    {automation::ClassifierAction::Admitted, "Admitted"},
    {automation::ClassifierAction::InMeeting, "InMeeting"},
    {automation::ClassifierAction::Reconnecting, "Reconnecting"},
    {automation::ClassifierAction::LeaveControlPresent, "LeaveControlPresent"},
    {automation::ClassifierAction::NotInMeeting, "NotInMeeting"},
    {automation::ClassifierAction::UserActionRequired, "UserActionRequired"},
    {automation::ClassifierAction::Terminal, "Terminal"},
    {automation::ClassifierAction::Failure, "Failure"},
};
// A command given with a verdict is sent at most this often.
constexpr int kMaxRepeats = 120;
// A live worker answers every command within the DevTools client's deadlines and the leave's 13 s; past this one it
// is taken for gone.
constexpr auto kReplyWait = 60s;

std::string error_name(AutomationErrorCode code) {
  auto index = static_cast<std::size_t>(code);
  return index < std::size(kErrorNames) ? kErrorNames[index] : std::to_string(index);
}

nlohmann::json reply_line(const automation::WorkerReply& reply) {
  nlohmann::json line = {{"sequence", reply.sequence}, {"generation", reply.identity.generation}};
  if (auto* failure = std::get_if<automation::FailureReply>(&reply.payload)) {
    line["kind"] = "failure";
    line["code"] = error_name(failure->code);
  } else if (auto* observation = std::get_if<automation::ObservationReply>(&reply.payload)) {
    line["kind"] = "observation";
    line["edge_process_id"] = observation->edge_process_id;
    line["bits"] = observation->observation.bits;
    line["variant"] = static_cast<int>(observation->observation.variant);
  } else {
    const auto& outcome = std::get<automation::LeaveResultReply>(reply.payload).outcome;
    line["kind"] = "leave_result";
    line["left"] = outcome.left;
    line["browser_closed"] = outcome.browser_closed;
    line["leave_failed"] = outcome.leave_failed;
    line["browser_cleanup_failed"] = outcome.browser_cleanup_failed;
  }
  return line;
}

void print(const nlohmann::json& line) {
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
}

struct Options {
  std::optional<std::string> profile;
  std::string url = "https://meet.vornai.localhost/abc-defg-hij";
  automation::MeetingProvider provider = automation::MeetingProvider::GoogleMeet;
  enum class Frame { command, start, next_generation };
  struct Step {
    automation::WorkerCommand command;
    std::optional<automation::ClassifierAction> until;
    Frame frame = Frame::command;
  };
  std::vector<Step> commands;
  bool classify = false;
  std::vector<std::string> raw;
  std::chrono::milliseconds hold{0};
  std::optional<std::filesystem::path> hold_until;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; i += 2) {
    std::string name = argv[i];
    if (name == "--classify") {
      options.classify = true;
      --i;
      continue;
    }
    if (i + 1 == argc) return std::nullopt;
    std::string value = argv[i + 1];
    if (name == "--profile") {
      options.profile = value;
    } else if (name == "--url") {
      options.url = value;
    } else if (name == "--provider") {
      if (value == "zoom") options.provider = automation::MeetingProvider::Zoom;
      else if (value == "teams") options.provider = automation::MeetingProvider::Teams;
      else if (value != "google-meet") return std::nullopt;
    } else if (name == "--command") {
      const auto colon = value.find(':');
      const auto command = value.substr(0, colon);
      if (command == "start" || command == "next_generation") {
        options.commands.push_back({automation::WorkerCommand::load, std::nullopt,
                                    command == "start" ? Options::Frame::start : Options::Frame::next_generation});
        continue;
      }
      auto found = std::find(std::begin(kCommandNames), std::end(kCommandNames), command);
      if (found == std::end(kCommandNames)) return std::nullopt;
      Options::Step step{static_cast<automation::WorkerCommand>(found - std::begin(kCommandNames)), std::nullopt};
      if (colon != std::string::npos) {
        const auto verdict = value.substr(colon + 1);
        auto action = std::find_if(std::begin(kActionNames), std::end(kActionNames),
                                   [&](const auto& entry) { return verdict == entry.second; });
        if (action == std::end(kActionNames)) return std::nullopt;
        step.until = action->first;
      }
      options.commands.push_back(step);
    } else if (name == "--raw") {
      options.raw.push_back(value);
    } else if (name == "--hold-ms") {
      options.hold = std::chrono::milliseconds(std::stoll(value));
    } else if (name == "--hold-until") {
      options.hold_until = value;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// A pipe end that takes whole frames; a failed write is reported, not fatal: the worker may have ended.
class PipeSink final : public automation::ByteSink {
 public:
  explicit PipeSink(int fd) : inner_(fd) {}
  std::expected<void, std::error_code> write(std::span<const std::byte> bytes) override { return inner_.write(bytes); }

 private:
  automation::FileDescriptorSink inner_;
};

// The START as the main side writes it, but without its check of the link: the worker's own rule is under test.
automation::testing::Bytes start_frame(const automation::WorkerIdentity& identity, automation::MeetingProvider provider,
                                       const std::string& profile, const std::string& url) {
  automation::testing::Bytes bytes;
  auto put = [&bytes](unsigned __int128 value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xff));
  };
  auto text = [&bytes](const std::string& value) {
    for (char c : value) bytes.push_back(static_cast<std::byte>(c));
  };
  text("VV");
  put(automation::kWorkerProtocolVersion, 1);
  put(static_cast<int>(automation::WorkerFrameKind::start), 1);
  put(static_cast<int>(provider) + 1, 1);
  put(identity.session_id, 16);
  put(identity.generation, 8);
  put(profile.size(), 4);
  text(profile);
  put(url.size(), 4);
  text(url);
  return bytes;
}

// The worker's replies as the reader thread gets them, until its output ends.
class Mailbox {
 public:
  void put(automation::WorkerReply reply) {
    {
      std::lock_guard lock(mutex_);
      replies_.push_back(std::move(reply));
    }
    changed_.notify_all();
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }
  // The next reply; nothing once the output ended (or after `wait` without one).
  std::optional<automation::WorkerReply> take(std::chrono::steady_clock::duration wait) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [this] { return closed_ || !replies_.empty(); });
    if (replies_.empty()) return std::nullopt;
    auto reply = std::move(replies_.front());
    replies_.pop_front();
    return reply;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<automation::WorkerReply> replies_;
  bool closed_ = false;
};

// What the provider's classifier makes of a reply to a command of `phase`, as the session side would see it.
class Classifier {
 public:
  Classifier(automation::MeetingProvider provider, std::chrono::steady_clock::time_point start)
      : adapter_(automation::provider_adapter(provider)), start_(start) {}

  std::uint64_t now_ms() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
  }

  std::optional<automation::ClassifierVerdict> note(const Options::Step& step, std::uint64_t sent_ms,
                                                     const automation::WorkerReply& reply, nlohmann::json& line) {
    const auto phase = step.command;
    const auto now_ms = this->now_ms();
    line["phase"] = step.frame == Options::Frame::start             ? "start"
                    : step.frame == Options::Frame::next_generation ? "next_generation"
                                                                    : kCommandNames[static_cast<int>(phase)];
    line["at_ms"] = now_ms;
    line["took_ms"] = now_ms - sent_ms;
    if (step.frame != Options::Frame::command) return std::nullopt;
    const auto* observation = std::get_if<automation::ObservationReply>(&reply.payload);
    if (!observation) return std::nullopt;
    const auto verdict = classify(phase, observation->observation, now_ms);
    auto name = std::find_if(std::begin(kActionNames), std::end(kActionNames),
                             [&](const auto& entry) { return entry.first == verdict.action; });
    line["verdict"] = name == std::end(kActionNames) ? std::to_string(static_cast<int>(verdict.action)) : name->second;
    if (automation::action_has_reason(verdict.action)) line["reason"] = error_name(verdict.reason);
    return verdict;
  }

 private:
  automation::ClassifierVerdict classify(automation::WorkerCommand phase, const automation::PageObservation& observation,
                                         std::uint64_t now_ms) {
    using automation::WorkerCommand;
    switch (phase) {
      case WorkerCommand::load: return adapter_.classify_load(observation);
      case WorkerCommand::sign_in_check: return adapter_.classify_sign_in_check(observation);
      case WorkerCommand::prepare: return adapter_.classify_prepare(observation);
      case WorkerCommand::join: return adapter_.classify_join(observation);
      case WorkerCommand::admission: return adapter_.classify_admission(observation, tracker_, now_ms);
      case WorkerCommand::monitor: return adapter_.classify_monitor(observation);
      case WorkerCommand::leave: return adapter_.classify_leave(observation);
    }
    return {};
  }

  const automation::ProviderAdapter& adapter_;
  std::chrono::steady_clock::time_point start_;
  automation::AdmissionTracker tracker_;
};

const automation::WorkerIdentity kIdentity{(automation::SessionIdU128{0x0190a1b2c3d47e5fULL} << 64) | 0x8a9b0c1d2e3f4a5bULL, 1};

// Raw bytes as given, or the START and then each command 250 ms after the reply to the one before.
void send_frames(const Options& options, const std::string& profile, int input, Mailbox& mailbox) {
  PipeSink sink(input);
  if (!options.raw.empty()) {
    for (const auto& hex : options.raw) {
      auto bytes = automation::testing::from_hex(hex);
      if (!sink.write(bytes)) print({{"write_failed", hex}});
    }
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  if (!sink.write(start_frame(kIdentity, options.provider, profile, options.url))) print({{"write_failed", "start"}});
  Classifier classifier(options.provider, start);
  for (const auto& step : options.commands) {
    const int rounds = step.until ? kMaxRepeats : 1;
    for (int round = 0; round < rounds; ++round) {
      std::this_thread::sleep_for(250ms);
      const auto sent_ms = classifier.now_ms();
      auto identity = kIdentity;
      if (step.frame == Options::Frame::next_generation) ++identity.generation;
      const bool sent = step.frame == Options::Frame::start
                            ? sink.write(start_frame(kIdentity, options.provider, profile, options.url)).has_value()
                            : automation::send_worker_command(sink, identity, step.command).has_value();
      if (!sent) {
        print({{"write_failed", kCommandNames[static_cast<int>(step.command)]}});
        return;
      }
      auto reply = mailbox.take(kReplyWait);
      if (!reply) return;
      auto line = reply_line(*reply);
      auto verdict = options.classify || step.until ? classifier.note(step, sent_ms, *reply, line) : std::nullopt;
      print(line);
      // A page on its way (a FAILURE while it navigates) is asked again too, as the session side does.
      if (!step.until || (verdict && verdict->action == *step.until)) break;
    }
  }
}

void hold(const Options& options) {
  std::this_thread::sleep_for(options.hold);
  if (!options.hold_until) return;
  for (int i = 0; i < 3000 && !std::filesystem::exists(*options.hold_until); ++i) std::this_thread::sleep_for(20ms);
}

int drive(const Options& options) {
  std::string profile;
  if (options.profile) {
    profile = *options.profile;
  } else {
    auto prepared = automation::prepare_edge_preferences();
    if (!prepared) {
      print({{"profile_unavailable", prepared.error().code}});
      return 2;
    }
    profile = prepared->string();
  }
  auto executable = app::platform::current_executable_path();
  auto job = app::platform::Job::create();
  if (!executable || !job) return 2;
  app::platform::SpawnSpec spec;
  spec.program = executable->string();
  spec.arguments = {std::string(automation::kWorkerArgument)};
  spec.input = app::platform::ChildStream::pipe;
  spec.output = app::platform::ChildStream::raw_pipe;
  spec.error = app::platform::ChildStream::pipe;
  auto child = job->spawn(spec);
  if (!child) {
    print({{"spawn_failed", child.error().code}});
    return 2;
  }
  print({{"worker_pid", child->pid()}});
  Mailbox mailbox;
  std::thread reader([output = std::move(child->output()), &mailbox]() mutable {
    automation::FileDescriptorSource source(output.get());
    while (auto reply = automation::read_worker_reply(source)) mailbox.put(std::move(*reply));
    mailbox.close();
  });
  send_frames(options, profile, child->input().get(), mailbox);
  hold(options);
  child->input().reset();
  const auto closed = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> ended;
  reader.join();
  // Replies no command waited for: to raw frames, or after the driver stopped sending.
  while (auto reply = mailbox.take(0s)) print(reply_line(*reply));

  std::optional<int> exit_code, signal;
  std::vector<std::string> errors;
  while (auto event = child->events().receive_until(std::chrono::steady_clock::now() + 10s)) {
    if (event->kind == app::platform::ChildEvent::Kind::stderr_line) errors.push_back(event->bytes);
    if (event->kind == app::platform::ChildEvent::Kind::terminated) {
      exit_code = event->exit_code;
      signal = event->signal;
      ended = std::chrono::steady_clock::now();
    }
  }
  bool empty = false;
  for (int i = 0; i < 150 && !empty; ++i) {
    auto count = job->active_process_count();
    empty = count && *count == 0;
    if (!empty) std::this_thread::sleep_for(20ms);
  }
  nlohmann::json last = {{"exit", exit_code ? nlohmann::json(*exit_code) : nlohmann::json(nullptr)},
                         {"signal", signal ? nlohmann::json(*signal) : nlohmann::json(nullptr)},
                         {"job_empty", empty},
                         {"exit_after_close_ms",
                          ended ? nlohmann::json(std::chrono::duration_cast<std::chrono::milliseconds>(*ended - closed).count())
                                : nlohmann::json(nullptr)},
                         {"stderr", errors}};
  print(last);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  app::platform::prepare_process();
  const std::vector<std::string> arguments(argv, argv + argc);
  if (automation::is_meeting_automation_worker_invocation(arguments)) {
    return automation::run_meeting_automation_worker(app::platform::system_clock());
  }
  auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: worker_driver [--classify] [--profile PATH] [--url URL] [--provider NAME] [--command NAME[:VERDICT]]... "
                         "[--raw HEX]... [--hold-ms N] [--hold-until PATH]\n");
    return 2;
  }
  return drive(*options);
}
