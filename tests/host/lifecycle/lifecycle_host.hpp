#pragma once

// The close, restore and tray logic over the fake shell, its loop on a thread of its own, on a manual clock that
// moves only when the test says so.

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dispatch/command_dispatch.hpp"
#include "host/lifecycle/application_close.hpp"
#include "host/lifecycle/application_commands.hpp"
#include "host/lifecycle/main_window_restore.hpp"
#include "platform/task_runtime.hpp"
#include "platform/testing/manual_clock.hpp"
#include "shell/testing/fake_application.hpp"
#include "sidecar/local_core/sidecar_state.hpp"

namespace vornai_vizez_desktop::host::testing {

// "main" at (100, 100), 800 x 600, on the fake's one monitor (work area 0, 0, 1920 x 1040).
inline shell::Builder builder_with_main(bool with_main) {
  shell::Builder builder;
  if (with_main) {
    shell::WindowSpec main;
    main.label = std::string(kMainWindowLabel);
    main.url = "index.html";
    main.visible = false;
    main.x = 100;
    main.y = 100;
    main.width = 800;
    main.height = 600;
    builder.startup_windows.push_back(main);
  }
  return builder;
}

struct LifecycleHost {
  platform::ManualClock clock{false};
  shell::FakeApplication shell;
  ApplicationCloseState close;
  sidecar::SidecarState sidecar;
  LateMainWindowRestore late{clock};
  ApplicationHandle app{shell, close, sidecar, late};
  std::thread loop;

  explicit LifecycleHost(bool with_main = true) : shell(builder_with_main(with_main)), close(clock) { start(); }
  explicit LifecycleHost(ApplicationCloseState::Fields start_fields)
      : shell(builder_with_main(true)), close(clock, start_fields) {
    start();
  }
  ~LifecycleHost() {
    close.timers().stop();
    late.stop();
    shell.exit(0);
    if (loop.joinable()) loop.join();
  }

  // Runs `work` on the loop thread, where a failed window request answers its failure, and waits for it.
  void on_loop(std::function<void()> work) { shell.on_loop(std::move(work)); }

  // The window requests the shell has carried out, in order ("show main", "set_outer_position main 0,0", ...).
  std::vector<std::string> window_log() {
    on_loop([] {});
    std::vector<std::string> lines;
    const auto all = shell.log();
    for (std::size_t i = logged_before_; i < all.size(); ++i) {
      const auto& line = all[i];
      if (!line.starts_with("create ") && !line.starts_with("end-process ") && line != "clean-up") {
        lines.push_back(line);
      }
    }
    return lines;
  }
  std::size_t count(const std::string& request) {
    auto lines = window_log();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), request));
  }
  void clear_log() { logged_before_ = shell.log().size(); }

  // Every exit requested so far: the ones the loop heard, then the ones that came after it had ended.
  std::vector<int> exits() {
    bool heard = false;
    {
      std::lock_guard lock(mutex_);
      heard = !exit_requests_.empty();
    }
    // The first request ends the loop; later ones then end the process at once, which the fake records.
    if (heard && loop.joinable()) loop.join();
    std::vector<int> all;
    {
      std::lock_guard lock(mutex_);
      all = exit_requests_;
    }
    for (int code : shell.ended_process_codes()) all.push_back(code);
    return all;
  }

  std::size_t timers_running() { return close.timers().running() + (late.running() ? 1 : 0); }

  // Waits (in real time, bounded) until every timer thread is asleep on a deadline still ahead, or has ended, and
  // the loop has carried out what they asked of it.
  bool settle() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (static_cast<std::size_t>(clock.sleepers_not_due()) == timers_running()) {
        on_loop([] {});
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  void advance(platform::Clock::Duration duration) {
    EXPECT_TRUE(settle());
    clock.advance(duration);
    EXPECT_TRUE(settle());
  }

 private:
  void start() {
    std::promise<void> ready;
    loop = std::thread([this, &ready] {
      shell.run([this, &ready](shell::Application&, shell::RunEvent& event) {
        using shell::RunEventKind;
        if (event.kind == RunEventKind::Ready) ready.set_value();
        // As the program's run handler does: the page decides about the close of "main".
        if (event.kind == RunEventKind::WindowEvent && event.window_label == kMainWindowLabel &&
            event.window_event == shell::WindowEventKind::CloseRequested) {
          event.prevent_close();
        }
        if (event.kind == RunEventKind::ExitRequested) {
          std::lock_guard lock(mutex_);
          exit_requests_.push_back(event.exit_code);
        }
      });
    });
    ready.get_future().wait();
  }

  std::mutex mutex_;
  std::vector<int> exit_requests_;
  std::size_t logged_before_ = 0;
};

struct Answer {
  bool resolved = false;
  nlohmann::json value;
  std::string rejection;
};

// Calls one of the application window commands as the dispatcher would, from `window`, on the loop thread.
inline Answer call(LifecycleHost& host, std::string name, nlohmann::json arguments = nlohmann::json::object(),
                   std::string window = "main") {
  shell::StateRegistry states;
  platform::TaskRuntime runtime;
  CommandHost command_host{states, runtime};
  auto answer = std::make_shared<std::promise<Answer>>();
  auto future = answer->get_future();
  CommandCall command{std::move(name), std::move(arguments), std::move(window),
                      CommandReply([answer](nlohmann::json v) { answer->set_value({true, std::move(v), ""}); },
                                   [answer](std::string t) { answer->set_value({false, nullptr, std::move(t)}); })};
  auto routes = application_window_routes(host.app);
  host.on_loop([&] { EXPECT_TRUE(dispatch_command(routes, std::move(command), command_host)); });
  return future.get();
}

}  // namespace vornai_vizez_desktop::host::testing
