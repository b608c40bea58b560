// Whole bot sessions through the start body and the owner thread, with real worker processes: the program's own
// worker entry (this executable, started with the worker argument, drives real chromium on the fixture pages of
// tests/support/bot-harness.sh) or the scripted worker for misbehaviour. The state objects live on the fake shell.
//   session_engine [GTEST OPTIONS...]    the tests
//   session_engine <the worker argument> the worker, as the program's main dispatches it
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "local_meeting_bot_automation/client/reply_channel.hpp"
#include "local_meeting_bot_automation/worker/worker_mode.hpp"
#include "support/bot_session_world.hpp"
#include "support/build_paths.hpp"
#include "meeting_bot/local_meeting_bot_session/session_start.hpp"
#include "platform/process_setup.hpp"
#include "platform/process_table.hpp"
#include "platform/thread.hpp"
#include "support/service_hosts.hpp"
#include "support/wait_until.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

namespace fs = std::filesystem;
namespace automation = local_meeting_bot_automation;
using namespace std::chrono_literals;
using test_support::wait_until;
using testing::failure_of;
using testing::states_of;
using Strings = std::vector<std::string>;
using json = nlohmann::json;

constexpr std::string_view kMeetUrl = "https://meet.vornai.localhost/abc-defg-hij";

fs::path bot_root() {
  const char* data = std::getenv("XDG_DATA_HOME");
  return fs::path(data != nullptr ? data : "") / "ai.vorn.vizez" / "local-meeting-bot";
}
fs::path ledger_path() {
  return bot_root() / "active-session-v1.json";
}

// Whether `pid` descends from this process.
bool descends_from_self(pid_t pid) {
  for (int depth = 0; depth < 64 && pid > 1; ++depth) {
    auto status = platform::read_process_status(pid);
    if (!status) return false;
    if (status->parent == ::getpid()) return true;
    pid = status->parent;
  }
  return false;
}

// Processes of this user in this network namespace besides this one, ended ones left out: under the bot harness
// exactly what this test started, orphans included. Run as root, only what descends from this process.
Strings processes_left() {
  const auto net = fs::read_symlink("/proc/self/ns/net");
  Strings left;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (pid == ::getpid()) continue;
    struct stat info {};
    if (::stat(entry.path().c_str(), &info) != 0 || info.st_uid != ::getuid()) continue;
    std::error_code link_error;
    if (fs::read_symlink(entry.path() / "ns" / "net", link_error) != net) continue;
    if (::getuid() == 0 && !descends_from_self(pid)) continue;
    auto status = platform::read_process_status(pid);
    if (!status || status->ended()) continue;
    auto exe = platform::read_process_executable(pid);
    left.push_back(name + " " + (exe ? exe->string() : "?"));
  }
  return left;
}

// Threads of this process whose name starts like the session's reader and owner.
int meeting_threads() {
  int count = 0;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.starts_with("vornai-meeting-")) ++count;
  }
  return count;
}

// This process's resident memory in KiB, from /proc.
long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

std::string text_of(const json& value) {
  return value.is_string() ? value.get<std::string>() : value.dump();
}

// The real clock, which runs `on_next_read` once at its next reading: a step that reads the clock can be met there.
class HookedClock final : public platform::Clock {
 public:
  std::function<void()> on_next_read;

  TimePoint now() const override {
    fire();
    return platform::system_clock().now();
  }
  std::int64_t wall_now_ms() const override {
    fire();
    return platform::system_clock().wall_now_ms();
  }
  std::int64_t wall_now_ns() const override {
    fire();
    return platform::system_clock().wall_now_ns();
  }
  using Clock::sleep_until;
  bool sleep_until(TimePoint deadline, std::stop_token stop) override {
    return platform::system_clock().sleep_until(deadline, stop);
  }

 private:
  void fire() const {
    if (auto hook = std::exchange(const_cast<HookedClock*>(this)->on_next_read, nullptr)) hook();
  }
};

// The start on the loop thread as the command channel calls it, the owner thread on the program's thread group,
// everything on the real clock.
struct EngineWorld {
  HookedClock clock;
  shell::FakeApplication app{testing::bot_builder(clock)};
  context::ServiceSettings settings = test_support::test_service_settings();
  platform::TaskRuntime runtime;
  SessionStartWorld start_world;

  EngineWorld() { ::signal(SIGPIPE, SIG_IGN); }

  // The scripted worker instead of this executable.
  void use_scripted_worker(const std::string& script) {
    ::setenv("FAKE_WORKER_SCRIPT", script.c_str(), 1);
    start_world.locate_worker = [] { return Result<fs::path>(fs::path(FAKE_MEETING_WORKER)); };
  }

  LocalMeetingBotSessionManager& manager() { return app.states().state<LocalMeetingBotSessionManager>(); }
  automation::LocalMeetingBotAutomationState& automation() {
    return app.states().state<automation::LocalMeetingBotAutomationState>();
  }

  Result<LocalMeetingBotSessionStartView> start(StartLocalMeetingBotSessionRequest request) {
    std::optional<Result<LocalMeetingBotSessionStartView>> answer;
    app.on_loop([&] {
      SessionStartContext context{runtime, clock, settings};
      answer = start_local_meeting_bot_session("main", app, manager(), automation(), request, context, start_world);
    });
    return std::move(*answer);
  }

  std::vector<std::string> events() const { return testing::session_events(app); }

  // The first event in `state`, waited for in real time; none once the session failed or ended otherwise.
  std::optional<json> wait_for_state(std::string_view state, std::chrono::milliseconds limit) {
    std::optional<json> found;
    wait_until(
        [&] {
          for (const auto& payload : events()) {
            const auto reached = testing::state_of(payload);
            if (reached == state) {
              found = json::parse(payload);
              return true;
            }
            if (reached == "FAILED" || reached.starts_with("STOPPED")) return true;
          }
          return false;
        },
        limit);
    return found;
  }

  // Waits for the owner thread to give the slot back, then lets every event posted so far land.
  bool wait_for_empty_slot(std::chrono::milliseconds limit = 120'000ms) {
    bool emptied = wait_until([&] { return automation().current_owner() == nullptr; }, limit);
    app.on_loop([] {});
    return emptied;
  }

  // `script` on a thread of its own while the loop runs; the loop ends after it.
  void drive(const std::function<void()>& script) {
    std::optional<platform::NamedThread> driver;
    app.run([&](shell::Application& application, shell::RunEvent& event) {
      if (event.kind != shell::RunEventKind::Ready) return;
      driver.emplace(std::move(*platform::NamedThread::start("test-driver", [&] {
        script();
        application.exit(0);
      })));
    });
    driver->join();
  }

  // Nothing of the run left: the slot, the ledger, the threads and the processes.
  void expect_nothing_left() {
    EXPECT_EQ(automation().current_owner(), nullptr);
    EXPECT_FALSE(fs::exists(ledger_path()));
    EXPECT_TRUE(wait_until([] { return meeting_threads() == 0; }, 30'000ms)) << meeting_threads() << " threads";
    EXPECT_TRUE(wait_until([] { return processes_left().empty(); }, 30'000ms))
        << ::testing::PrintToString(processes_left());
  }
};

StartLocalMeetingBotSessionRequest meet_request(std::string_view url = kMeetUrl) {
  auto request = testing::valid_start_request(MeetingBotService::GoogleMeet);
  request.meeting_url = std::string(url);
  return request;
}

// The states the events walk through, each once however often it was published in a row.
Strings walk_of(const Strings& payloads) {
  Strings walk;
  for (const auto& state : states_of(payloads))
    if (walk.empty() || walk.back() != state) walk.push_back(state);
  return walk;
}

std::string warnings_of(const std::string& payload) {
  return json::parse(payload).at("warningCodes").dump();
}

// A start on the Meet link whose run ends by itself: the failure it ended with, the warnings of its last event,
// and the walk of the events after the start's own, which may already show the owner thread's first change.
struct RunEnd {
  std::string failure;
  std::string warnings;
  Strings walk;
};
RunEnd run_to_its_end(EngineWorld& world) {
  world.drive([&] {
    ASSERT_TRUE(world.start(meet_request()));
    EXPECT_TRUE(world.wait_for_empty_slot());
  });
  auto events = world.events();
  if (events.size() < 2) return {"", "", states_of(events)};
  return {failure_of(events.back()), warnings_of(events.back()), walk_of(Strings(events.begin() + 1, events.end()))};
}

// The source id names the browser as /proc does: its pid and its start in clock ticks, in hex.
void expect_source_names_the_browser(const std::string& source) {
  ASSERT_TRUE(source.starts_with("process:")) << source;
  const auto colon = source.find(':', 8);
  ASSERT_NE(colon, std::string::npos) << source;
  const pid_t browser = std::stoi(source.substr(8, colon - 8));
  auto status = platform::read_process_status(browser);
  ASSERT_TRUE(status) << source;
  std::ostringstream ticks;
  ticks << std::hex << status->start_time;
  EXPECT_EQ(source.substr(colon + 1), ticks.str());
  auto image = platform::read_process_executable(browser);
  ASSERT_TRUE(image);
  EXPECT_TRUE(image->string().starts_with("/usr/lib/chromium/")) << *image;
}

// Whether the fixture server has been asked for a path that contains `part`.
bool fixture_served(std::string_view part) {
  const char* log = std::getenv("VORNAI_BOT_FIXTURE_LOG");
  if (log == nullptr) return false;
  std::ifstream lines(log);
  std::string line;
  while (std::getline(lines, line))
    if (line.find(part) != std::string::npos) return true;
  return false;
}

TEST(SessionEngine, JoinsTheMeetFixtureWithTheRealWorkerAndLeavesOnTheStopFlag) {
  EngineWorld world;
  // The load's reply deadline (10 s and a grace second) also covers the worker's start of the browser, which on a
  // machine loaded far beyond its cores takes longer than that. The first command waits until the browser has
  // asked for the meeting page; from then on every exchange and limit is the program's own.
  auto browser_started = std::make_shared<bool>(false);
  world.start_world.supervisor.exchange =
      [browser_started](automation::MeetingAutomationWorker& worker, automation::WorkerReplySource& source,
                        automation::WorkerExchangeState& state, automation::SessionIdU128 id, std::uint64_t generation,
                        automation::WorkerCommand command, platform::Clock::TimePoint session_clock,
                        const std::atomic<bool>* stop) {
        if (!*browser_started) *browser_started = wait_until([] { return fixture_served("abc-defg-hij"); }, 120'000ms);
        return automation::exchange_worker_command(worker, source, state, id, generation, command, session_clock, stop);
      };
  world.drive([&] {
    // The fixture meeting keeps the bot in its lobby until the host admits it, 3 s after the request to join.
    auto view = world.start(meet_request(std::string(kMeetUrl) + "?admitAfterMs=3000"));
    ASSERT_TRUE(view) << view.error().code;
    EXPECT_EQ(view->state, LocalMeetingBotSessionState::Launching);
    EXPECT_FALSE(view->application_source_id);
    auto joined = world.wait_for_state("JOINED", 180'000ms);
    ASSERT_TRUE(joined) << ::testing::PrintToString(walk_of(world.events()));
    expect_source_names_the_browser(text_of(joined->at("applicationSourceId")));
    EXPECT_TRUE(fs::exists(ledger_path()));
    auto owner = world.automation().current_owner();
    ASSERT_NE(owner, nullptr);
    owner->stop.store(true);
    EXPECT_TRUE(world.wait_for_empty_slot());
  });
  EXPECT_TRUE(*browser_started);
  auto events = world.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(walk_of(events),
            (Strings{"LAUNCHING", "PREJOIN", "JOINING", "WAITING_ROOM", "JOINED", "LEAVING", "STOPPED"}));
  EXPECT_EQ(failure_of(events.back()), "null");
  EXPECT_EQ(warnings_of(events.back()), "[]");
  world.expect_nothing_left();
}

TEST(SessionEngine, ABrowserThatIsNotTheWorkersOwnEndsTheRunAtTheFirstObservation) {
  // Each fails the identification on /proc as it is: the worker itself, a process older than the worker (its
  // parent), a child whose image is no browser, and a grandchild.
  for (const std::string reported : {"self", "parent", "sleep-child", "sleep-grandchild"}) {
    SCOPED_TRACE(reported);
    EngineWorld world;
    world.use_scripted_worker("report:" + reported);
    auto end = run_to_its_end(world);
    EXPECT_EQ(end.walk, (Strings{"FAILED", "LEAVING", "STOPPED"}));
    EXPECT_EQ(end.failure, "browser_missing");
    for (const auto& payload : world.events())
      EXPECT_EQ(text_of(json::parse(payload).at("applicationSourceId")), "null");
    world.expect_nothing_left();
  }
}

TEST(SessionEngine, TheWorkersOwnChildPassesTheIdentificationOnceItsImageCounts) {
  // The counterpart of the cases above: the same scripted child, with its image taken for a browser's.
  EngineWorld world;
  world.use_scripted_worker("report:sleep-child");
  world.start_world.supervisor.accept_browser_executable = [](const fs::path& image) {
    return image.filename() == "sleep";
  };
  world.drive([&] {
    ASSERT_TRUE(world.start(meet_request()));
    std::string source;
    EXPECT_TRUE(wait_until(
        [&] {
          for (const auto& payload : world.events()) {
            source = text_of(json::parse(payload).at("applicationSourceId"));
            if (source != "null") return true;
          }
          return false;
        },
        60'000ms));
    if (source.starts_with("process:")) {
      const pid_t child = std::stoi(source.substr(8));
      auto status = platform::read_process_status(child);
      ASSERT_TRUE(status);
      std::ostringstream expected;
      expected << "process:" << child << ":" << std::hex << status->start_time;
      EXPECT_EQ(source, expected.str());
    } else {
      ADD_FAILURE() << ::testing::PrintToString(world.events());
    }
    if (auto owner = world.automation().current_owner()) owner->stop.store(true);
    EXPECT_TRUE(world.wait_for_empty_slot());
  });
  auto events = world.events();
  ASSERT_FALSE(events.empty());
  EXPECT_NE(failure_of(events.back()), "browser_missing");
  world.expect_nothing_left();
}

TEST(SessionEngine, AWorkerThatNeverRepliesEndsAtTheLoadDeadline) {
  EngineWorld world;
  world.use_scripted_worker("silent");
  std::chrono::steady_clock::duration to_failure{};
  world.drive([&] {
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(world.start(meet_request()));
    ASSERT_TRUE(world.wait_for_state("FAILED", 60'000ms));
    to_failure = std::chrono::steady_clock::now() - started;
    // The leave gets no answer either: its own deadline ends the teardown.
    EXPECT_TRUE(world.wait_for_empty_slot());
  });
  // The load's reply deadline and its grace second.
  EXPECT_GE(to_failure, 11s);
  auto events = world.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(walk_of(events), (Strings{"LAUNCHING", "FAILED", "LEAVING", "STOPPED_WITH_WARNINGS"}));
  EXPECT_EQ(failure_of(events.back()), "join_verification_failed");
  EXPECT_EQ(warnings_of(events.back()), R"(["leave_failed","browser_cleanup_failed"])");
  world.expect_nothing_left();
}

TEST(SessionEngine, AFloodOfObservationsStaysInTheBoundedChannelAndTheRunStillEnds) {
  EngineWorld world;
  world.use_scripted_worker("flood:10000");
  std::vector<std::size_t> seen_at_exchange;
  std::vector<long> resident_around_leave;
  world.start_world.supervisor.exchange =
      [&](automation::MeetingAutomationWorker& worker, automation::WorkerReplySource& source,
          automation::WorkerExchangeState& state, automation::SessionIdU128 id, std::uint64_t generation,
          automation::WorkerCommand command, platform::Clock::TimePoint session_clock, const std::atomic<bool>* stop) {
        // The reader has had time to fill the channel from the flood; it must stop there and not run ahead.
        wait_until([&] { return dynamic_cast<automation::ReplyReceiver&>(source).queued() >= 8; }, 30'000ms);
        std::this_thread::sleep_for(100ms);
        seen_at_exchange.push_back(dynamic_cast<automation::ReplyReceiver&>(source).queued());
        const bool leave = command == automation::WorkerCommand::leave;
        if (leave) resident_around_leave.push_back(resident_kib());
        auto reply =
            automation::exchange_worker_command(worker, source, state, id, generation, command, session_clock, stop);
        if (leave) resident_around_leave.push_back(resident_kib());
        return reply;
      };
  auto end = run_to_its_end(world);
  EXPECT_EQ(seen_at_exchange, (std::vector<std::size_t>{8, 8})) << "load, then the teardown's leave";
  // The leave waits out its deadline while the rest of the flood passes through the channel.
  ASSERT_EQ(resident_around_leave.size(), 2u);
  EXPECT_LT(resident_around_leave[1] - resident_around_leave[0], 1024) << "KiB gained during the leave";
  // The first observation names a browser that is not the worker's; the flood behind it changes nothing.
  EXPECT_EQ(end.walk, (Strings{"FAILED", "LEAVING", "STOPPED_WITH_WARNINGS"}));
  EXPECT_EQ(end.failure, "browser_missing");
  EXPECT_EQ(end.warnings, R"(["leave_failed","browser_cleanup_failed"])");
  world.expect_nothing_left();
}

TEST(SessionEngine, AWorkerKilledInTheMiddleOfAFrameEndsTheSessionAsAMissingBrowser) {
  EngineWorld world;
  world.use_scripted_worker("torn");
  // The worker dies at the first command, so the start's own event may already show the failure.
  auto end = run_to_its_end(world);
  EXPECT_EQ(end.walk, (Strings{"FAILED", "LEAVING", "STOPPED_WITH_WARNINGS"}));
  EXPECT_EQ(end.failure, "browser_missing");
  EXPECT_EQ(end.warnings, R"(["leave_failed","browser_cleanup_failed"])");
  world.expect_nothing_left();
}

// A failed start: its error, the session's three events, and nothing of it left.
void expect_failed_start(EngineWorld& world, const Result<LocalMeetingBotSessionStartView>& answer,
                         std::string_view error, std::string_view failure, bool ledger_kept) {
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().code, error);
  auto events = world.events();
  ASSERT_EQ(states_of(events), (Strings{"FAILED", "LEAVING", "STOPPED_WITH_WARNINGS"}));
  EXPECT_EQ(failure_of(events.back()), failure);
  EXPECT_EQ(warnings_of(events.back()), R"(["browser_cleanup_failed"])");
  EXPECT_EQ(world.automation().current_owner(), nullptr);
  EXPECT_EQ(fs::exists(ledger_path()), ledger_kept);
  EXPECT_TRUE(wait_until([] { return processes_left().empty(); }, 30'000ms))
      << ::testing::PrintToString(processes_left());
}

TEST(SessionEngine, ALinkOnlyTheWorkersOwnRuleRefusesEndsTheStartWithTheWorkerStopped) {
  // The session's rule reads the host as a browser does, lower-cased; the worker's compares the text as given.
  EngineWorld world;
  std::optional<Result<LocalMeetingBotSessionStartView>> answer;
  world.drive([&] { answer = world.start(meet_request("https://MEET.vornai.localhost/abc-defg-hij")); });
  expect_failed_start(world, *answer, "invalid_meeting_url", "invalid_meeting_url", false);
}

TEST(SessionEngine, ASlotTakenWhileTheSessionIsCreatedEndsTheStartAndLeavesTheSlotAlone) {
  // Another owner arrives after the start found the slot empty: when the new session's record reads the clock.
  EngineWorld world;
  auto other = std::make_shared<automation::MeetingBotSessionOwner>();
  other->session_id = std::string(testing::kFirstId);
  other->generation = 1;
  std::optional<Result<LocalMeetingBotSessionStartView>> answer;
  world.drive([&] {
    world.clock.on_next_read = [&] { EXPECT_TRUE(world.automation().claim(other)); };
    answer = world.start(meet_request());
  });
  EXPECT_EQ(world.clock.on_next_read, nullptr);
  ASSERT_EQ(world.automation().current_owner(), other);
  world.automation().release(other->session_id, other->generation, other->provider);
  expect_failed_start(world, *answer, "profile_locked", "profile_locked", false);
}

TEST(SessionEngine, AProfileWhosePreferencesAllowTheMicrophoneEndsTheStartBeforeAnyWorker) {
  // A profile's Preferences that another program changed: the microphone is allowed by default.
  const fs::path folder = bot_root() / "edge-profile" / "Default";
  fs::create_directories(folder);
  fs::permissions(bot_root() / "edge-profile", fs::perms::owner_all);
  fs::permissions(folder, fs::perms::owner_all);
  {
    std::ofstream preferences(folder / "Preferences", std::ios::trunc);
    preferences << R"({"profile":{"default_content_setting_values":{"media_stream_mic":1,"media_stream_camera":2}},)"
                << R"("history":{"saving_disabled":true}})";
  }
  fs::permissions(folder / "Preferences", fs::perms::owner_read | fs::perms::owner_write);
  EngineWorld world;
  std::optional<Result<LocalMeetingBotSessionStartView>> answer;
  world.drive([&] { answer = world.start(meet_request()); });
  expect_failed_start(world, *answer, "local_meeting_bot_profile_unavailable", "profile_locked", false);
  // Left as found: the next start writes the profile's own Preferences again.
  fs::remove(folder / "Preferences");
}

// Tasks (threads) of the given real user id on the whole system, as RLIMIT_NPROC counts them.
long tasks_of_user(uid_t user) {
  long count = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code task_error;
    for (const auto& task : fs::directory_iterator(entry.path() / "task", task_error)) {
      std::ifstream status(task.path() / "status");
      std::string line;
      while (std::getline(status, line)) {
        if (!line.starts_with("Uid:")) continue;
        if (std::stoul(line.substr(4)) == user) ++count;
        break;
      }
    }
  }
  return count;
}

// Run by session_engine_limits.sh as a user id of its own, so that no other process moves its count.
TEST(SessionEngineLimits, NoRoomForTheWorkerProcessEndsTheStartAndKeepsTheLedger) {
  if (std::getenv("VORNAI_SESSION_OWN_USER") == nullptr) GTEST_SKIP() << "needs a user id of its own";
  EngineWorld world;
  std::optional<Result<LocalMeetingBotSessionStartView>> answer;
  world.drive([&] {
    const auto count = static_cast<rlim_t>(tasks_of_user(::getuid()));
    const rlimit limit{count, count};
    ASSERT_EQ(::setrlimit(RLIMIT_NPROC, &limit), 0);
    answer = world.start(meet_request());
  });
  expect_failed_start(world, *answer, "browser_missing", "browser_missing", true);
  auto ledger = read_session_ledger(bot_root());
  ASSERT_TRUE(ledger && *ledger);
  EXPECT_EQ((*ledger)->state, LocalMeetingBotSessionState::Leaving);
}

// Run by session_engine_limits.sh with a full tmpfs over the bot's root, in a mount namespace of its own.
TEST(SessionEngineLimits, AFullBotRootEndsTheStartBeforeAnyWorker) {
  if (std::getenv("VORNAI_SESSION_FULL_ROOT") == nullptr) GTEST_SKIP() << "needs a full bot root";
  EngineWorld world;
  std::optional<Result<LocalMeetingBotSessionStartView>> answer;
  world.drive([&] { answer = world.start(meet_request()); });
  expect_failed_start(world, *answer, "session_ledger_unavailable", "profile_locked", false);
}

}  // namespace
}  // namespace vornai_vizez_desktop::meeting_bot

int main(int argc, char** argv) {
  namespace app = vornai_vizez_desktop;
  app::platform::prepare_process();
  const std::vector<std::string> arguments(argv, argv + argc);
  if (app::local_meeting_bot_automation::is_meeting_automation_worker_invocation(arguments)) {
    return app::local_meeting_bot_automation::run_meeting_automation_worker(app::platform::system_clock());
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
