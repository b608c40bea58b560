/*
 * Drives the readiness run of the local core from a script: token file, listener check, health
 * request and page request give prepared answers, and a fake application logs what happens to its
 * window. run_script starts the run on its own thread when the application reports Ready, then
 * collects exit code, standard error, log, gate and token file. The table test compares these with
 * the failure line or the navigation that a script expects.
 */
#include "sidecar/local_core/readiness.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>

#include "platform/testing/manual_clock.hpp"
#include "platform/thread.hpp"
#include "sidecar/local_core/sidecar_state.hpp"
#include "shell/testing/fake_application.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::sidecar {
namespace {

using shell::FakeApplication;

const std::string kToken(43, 'k');
const std::string kHealthy =
    R"({"status":"ok","scope":"loopback_only","session_auth":"required","workspace_id":"w"})";

using Reply = std::expected<LocalCoreResponse, LocalCoreFailure>;

Reply answer(std::uint16_t status, std::string type, std::string body) {
  LocalCoreResponse response;
  response.status = status;
  response.content_type = std::move(type);
  response.body = platform::SecretString(std::move(body));
  return response;
}
Reply failed(LocalCoreFailure failure) { return std::unexpected(failure); }

// One scripted start: what the token file holds at each pass, what the listener check and the two requests
// answer in turn (the last answer repeats).
struct Script {
  std::string name;
  std::vector<std::optional<std::string>> token_file;  // per pass; nullopt: no file
  std::optional<std::string> page_rewrites_token;       // the token file's content once "/" has answered
  // True lets the start go on, false means that the listener is not up yet, and an error ends the
  // start with that failure.
  std::vector<std::expected<bool, StartupFailure>> listener;
  std::vector<std::function<Reply()>> health;
  std::vector<std::function<Reply()>> page;
  bool main_window = true;
  bool stopping = false;
  // Expected: the failure line, or none for a start that shows the web UI.
  std::optional<std::string> failure;
  bool diagnostic_line = false;
};

template <typename T>
T next(std::vector<T>& answers, std::size_t& at) {
  // The index stops at the last answer while the counter goes on. With two answers the third call
  // has at = 2 and min(2, 1) = 1, the last one again. The list must hold at least one answer,
  // because size() - 1 wraps around for an empty list.
  T value = answers[std::min(at, answers.size() - 1)];
  ++at;
  return value;
}

// Puts the next scripted token file in place at every pause between two passes.
class PassClock final : public platform::Clock {
 public:
  explicit PassClock(std::function<void()> between_passes) : between_passes_(std::move(between_passes)) {}
  TimePoint now() const override { return inner_.now(); }
  std::int64_t wall_now_ms() const override { return inner_.wall_now_ms(); }
  using Clock::sleep_until;
  bool sleep_until(TimePoint deadline, std::stop_token stop) override {
    const bool reached = inner_.sleep_until(deadline, std::move(stop));
    // Runs after the inner wait, whatever it returned, so the file changes between two passes and
    // not during one.
    between_passes_();
    return reached;
  }

 private:
  platform::ManualClock inner_;
  std::function<void()> between_passes_;
};

struct Outcome {
  int exit_code;
  std::string standard_error;
  std::vector<std::string> log;
  bool gate_opened;
  bool token_file_left;
};

Outcome run_script(Script script) {
  test_support::TempFolder folder;
  auto token_path = folder.path() / "api-session.token";
  std::size_t token_reads = 0, listener_calls = 0, health_calls = 0, page_calls = 0;
  auto write_token = [&] {
    auto content = next(script.token_file, token_reads);
    // The old file goes first, so an entry of nullopt really leaves no file behind.
    std::filesystem::remove(token_path);
    if (content) std::ofstream(token_path, std::ios::binary) << *content;
  };
  // The first entry is in place before the run; the clock brings the later ones. With nullopt,
  // nullopt, token the file appears after the second pause.
  write_token();

  shell::Builder builder;
  builder.states->manage(std::make_shared<SidecarState>());
  if (script.main_window) {
    shell::WindowSpec main;
    main.label = "main";
    main.url = "index.html";
    main.visible = false;
    builder.startup_windows.push_back(main);
  }
  FakeApplication app(std::move(builder));
  auto& state = app.states().state<SidecarState>();
  state.stopping() = script.stopping;

  ReadinessPeer peer;
  peer.verify_listener = [&](shell::Application&) { return next(script.listener, listener_calls); };
  peer.get = [&](std::string_view path, std::optional<std::string_view> token, std::chrono::milliseconds) {
    if (path == "/api/v1/health") {
      // Health must carry the bare token, even where the file ends in CR LF, while the page is
      // asked without one.
      EXPECT_EQ(token, std::optional<std::string_view>(kToken));
      return next(script.health, health_calls)();
    }
    EXPECT_FALSE(token.has_value());
    // Rewritten before the page answer is returned, so the change falls between the first read of
    // the token and the one after the page.
    if (script.page_rewrites_token) std::ofstream(token_path, std::ios::binary | std::ios::trunc) << *script.page_rewrites_token;
    return next(script.page, page_calls)();
  };

  bool gate_opened = false;
  PassClock clock(write_token);
  std::optional<platform::NamedThread> readiness;
  testing::internal::CaptureStderr();
  int code = app.run([&](shell::Application&, shell::RunEvent& event) {
    if (event.kind != shell::RunEventKind::Ready) return;
    readiness = std::move(*platform::NamedThread::start("readiness", [&] {
      run_local_core_readiness(app, token_path, clock, peer, [&] { gate_opened = true; });
      // When stopping was raised during the run, exit(0) is left out so that it cannot replace the
      // exit code of a failure. A script that began as stopping has no failure to end the
      // application, so it exits here.
      if (!app.states().state<SidecarState>().stopping()) app.exit(0);
      else if (script.stopping) app.exit(0);
    }));
  });
  // The join orders the thread's plain write to gate_opened before the read below, and lets its
  // last output reach the capture.
  readiness->join();
  return {code, testing::internal::GetCapturedStderr(), app.log(), gate_opened, std::filesystem::exists(token_path)};
}

TEST(LocalCoreReadiness, FollowsTheStartToTheWebUiOrToItsFailure) {
  auto ok_health = [] { return answer(200, "application/json", kHealthy); };
  auto ok_page = [] { return answer(200, "text/html; charset=utf-8", "<!doctype html><html>"); };
  const std::optional<std::string> token = kToken;
  std::vector<Script> scripts;
  auto add = [&](std::string name, std::vector<std::optional<std::string>> files,
                 std::vector<std::expected<bool, StartupFailure>> listener, std::vector<std::function<Reply()>> health,
                 std::vector<std::function<Reply()>> page, std::optional<std::string> failure = std::nullopt,
                 bool diagnostic = false) {
    Script script;
    script.name = std::move(name);
    script.token_file = std::move(files);
    script.listener = std::move(listener);
    script.health = std::move(health);
    script.page = std::move(page);
    script.failure = std::move(failure);
    script.diagnostic_line = diagnostic;
    scripts.push_back(std::move(script));
    // The pointer holds until the next add, which may move the vector's elements, so callers use
    // it at once.
    return &scripts.back();
  };
  add("token first, then listener, then starting, then ready", {std::nullopt, std::nullopt, token}, {false, false, true},
      {[] { return failed(LocalCoreFailure::Retryable); },
       [] { return answer(503, "application/json; charset=utf-8", R"({"status":"starting"})"); }, ok_health},
      {ok_page});
  add("token file ending in CR LF", {kToken + "\r\n"}, {true}, {ok_health}, {ok_page});
  // LF CR is not taken as a line ending, so the token keeps characters outside its alphabet and is
  // refused.
  add("token file ending in LF CR", {kToken + "\n\r"}, {true}, {ok_health}, {ok_page}, "CapabilityInvalid");
  // 42 letters are one short of the minimum. A file that exists with such content ends the start
  // as invalid, not as a timeout.
  add("token not complete yet", {std::string(42, 'k')}, {true}, {ok_health}, {ok_page}, "CapabilityInvalid");
  add("never a token", {std::nullopt}, {true}, {ok_health}, {ok_page}, "BootstrapTimeout");
  add("foreign listener", {token}, {std::unexpected(StartupFailure::SidecarIdentity)}, {ok_health}, {ok_page},
      "SidecarIdentity");
  add("broken health exchange", {token}, {true}, {[] { return failed(LocalCoreFailure::Fatal); }}, {ok_page},
      "HealthContract");
  add("health outside the contract", {token}, {true}, {[] { return answer(500, "text/plain", "boom"); }}, {ok_page},
      "HealthContract", true);
  add("starting with the wrong type", {token}, {true},
      {[] { return answer(503, "text/plain", R"({"status":"starting"})"); }}, {ok_page}, "HealthContract", true);
  add("page not HTML", {token}, {true}, {ok_health}, {[] { return answer(200, "text/plain", "<html>"); }},
      "WebBundleUnavailable");
  add("page retried", {token}, {true}, {ok_health}, {[] { return failed(LocalCoreFailure::Retryable); }, ok_page});
  // The new content has 43 letters and so is a valid token by form; it takes a comparison with the
  // first read to notice the change.
  add("token rewritten between the reads", {token}, {true}, {ok_health}, {ok_page}, "CapabilityConsumption")
      ->page_rewrites_token = std::string(43, 'z');
  add("no main window", {token}, {true}, {ok_health}, {ok_page}, "Navigation")->main_window = false;
  add("already stopping", {token}, {true}, {ok_health}, {ok_page})->stopping = true;
  for (auto& script : scripts) {
    SCOPED_TRACE(script.name);
    auto expected_failure = script.failure;
    bool diagnostic = script.diagnostic_line;
    bool stopping = script.stopping;
    auto outcome = run_script(script);
    if (expected_failure) {
      EXPECT_EQ(outcome.exit_code, 1);
      EXPECT_NE(outcome.standard_error.find("vornai_startup_failure=" + *expected_failure + "\n"), std::string::npos)
          << outcome.standard_error;
      // Comparing two booleans also demands that the checks line is missing where the script does
      // not expect it.
      EXPECT_EQ(outcome.standard_error.find("vornai_health_contract_checks=") != std::string::npos, diagnostic);
      EXPECT_FALSE(outcome.gate_opened);
      continue;
    }
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.standard_error, "");
    if (stopping) {
      EXPECT_FALSE(outcome.gate_opened);
      continue;
    }
    EXPECT_TRUE(outcome.gate_opened);
    EXPECT_FALSE(outcome.token_file_left);
    auto& log = outcome.log;
    // The token travels in the fragment, which a browser does not send with its request.
    auto navigated = std::find(log.begin(), log.end(), "navigate main http://127.0.0.1:8765/#session=" + kToken);
    ASSERT_NE(navigated, log.end());
    // The search starts at the navigation, so showing the window before it does not count.
    EXPECT_NE(std::find(navigated, log.end(), "show main"), log.end());
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::sidecar
