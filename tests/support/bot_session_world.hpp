#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "local_meeting_bot_automation/client/automation_state.hpp"
#include "meeting_bot/local_meeting_bot_session/session_ledger_file.hpp"
#include "meeting_bot/local_meeting_bot_session/session_manager.hpp"
#include "meeting_bot/local_meeting_bot_session/session_publication.hpp"
#include "support/session_world.hpp"
#include "platform/testing/manual_clock.hpp"
#include "platform/unique_fd.hpp"
#include "shell/testing/fake_application.hpp"
#include "support/file_tree.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::meeting_bot::testing {

// The application's folders in a fresh place: the process environment points there, as the shell's start
// leaves it, so the code under test finds the bot's root exactly as the program does.
class BotFolders {
 public:
  // `base`, when given, is kept after the test: a traced run that is killed on purpose leaves its files there.
  explicit BotFolders(std::optional<std::filesystem::path> base = std::nullopt)
      : base_(base ? *base : std::filesystem::canonical(temp_.path())) {
    ::setenv("HOME", (base_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (base_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (base_ / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (base_ / "cache").c_str(), 1);
    std::filesystem::create_directories(local_data());
  }
  std::filesystem::path base() const { return base_; }
  std::filesystem::path local_data() const { return base_ / "data" / "ai.vorn.vizez"; }
  std::filesystem::path root() const { return local_data() / "local-meeting-bot"; }
  std::filesystem::path ledger() const { return root() / "active-session-v1.json"; }
  std::filesystem::path profile() const { return root() / "edge-profile"; }
  std::filesystem::path profile_lock() const { return profile() / ".vornai-meeting-automation.lock"; }

 private:
  test_support::TempFolder temp_;
  std::filesystem::path base_;
};

inline shell::Builder bot_builder(platform::Clock& clock) {
  shell::Builder builder;
  shell::WindowSpec main;
  main.label = "main";
  main.url = "index.html";
  main.visible = false;
  builder.startup_windows.push_back(main);
  builder.states->manage(std::make_shared<LocalMeetingBotSessionManager>(clock));
  builder.states->manage(std::make_shared<LocalMeetingBotLedgerState>());
  builder.states->manage(std::make_shared<local_meeting_bot_automation::LocalMeetingBotAutomationState>(clock));
  return builder;
}

// A worker's hold on the profile: the lock file taken with flock, as a running worker keeps it.
inline platform::UniqueFd hold_profile_lock(const BotFolders& folders) {
  std::filesystem::create_directories(folders.profile());
  platform::UniqueFd fd(::open(folders.profile_lock().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  EXPECT_TRUE(fd);
  EXPECT_EQ(::flock(fd.get(), LOCK_EX | LOCK_NB), 0);
  return fd;
}

// The payloads of every session event the fake shell's "main" window got, in order.
inline std::vector<std::string> session_events(const shell::FakeApplication& app) {
  const std::string prefix = "emit main " + std::string(kSessionChangedEvent) + " ";
  std::vector<std::string> payloads;
  for (const auto& line : app.log())
    if (line.starts_with(prefix)) payloads.push_back(line.substr(prefix.size()));
  return payloads;
}

// The fake shell with a "main" window and the three states the session code looks up; bodies run on its loop.
struct BotWorld {
  explicit BotWorld(std::optional<std::filesystem::path> base = std::nullopt) : folders(std::move(base)) {}
  BotFolders folders;
  platform::ManualClock clock;
  shell::FakeApplication app{bot_builder(clock)};
  context::ServiceSettings settings;

  LocalMeetingBotSessionManager& manager() { return app.states().state<LocalMeetingBotSessionManager>(); }
  local_meeting_bot_automation::LocalMeetingBotAutomationState& automation() {
    return app.states().state<local_meeting_bot_automation::LocalMeetingBotAutomationState>();
  }

  // Runs `body` on the loop once it is ready, then ends the loop; events emitted on the way are in the log.
  void run(const std::function<void()>& body) {
    app.run([&](shell::Application& application, shell::RunEvent& event) {
      if (event.kind != shell::RunEventKind::Ready) return;
      body();
      application.exit(0);
    });
  }

  // The payloads of every session event, in order.
  std::vector<std::string> events() const { return session_events(app); }

  // A session started in the manager, with its first ledger written.
  MeetingBotSessionRef start_session() {
    auto view = manager().start(valid_start_request(), settings);
    EXPECT_TRUE(view) << (view ? "" : view.error().code);
    return *manager().session_ref(view->session_id);
  }
};

inline std::string state_of(const std::string& payload) {
  const std::string key = "\"state\":\"";
  auto at = payload.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  return payload.substr(at, payload.find('"', at) - at);
}

inline std::vector<std::string> states_of(const std::vector<std::string>& payloads) {
  std::vector<std::string> states;
  for (const auto& payload : payloads) states.push_back(state_of(payload));
  return states;
}

inline std::string failure_of(const std::string& payload) {
  const std::string key = "\"failureCode\":";
  auto at = payload.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  if (payload.compare(at, 4, "null") == 0) return "null";
  ++at;
  return payload.substr(at, payload.find('"', at) - at);
}

}  // namespace vornai_vizez_desktop::meeting_bot::testing
