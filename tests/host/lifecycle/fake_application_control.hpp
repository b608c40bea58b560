#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/lifecycle/application_close.hpp"
#include "host/lifecycle/application_commands.hpp"
#include "host/lifecycle/application_control.hpp"
#include "host/lifecycle/main_window_restore.hpp"
#include "platform/testing/manual_clock.hpp"
#include "shell/state_registry.hpp"
#include <gtest/gtest.h>

namespace vornai_vizez_desktop::host::testing {

// A window that logs each operation and fails the ones a test names.
class FakeWindow final : public WindowControl {
 public:
  Result<void> show() override { return act("show"); }
  Result<void> unminimize() override { return act("unminimize"); }
  Result<void> focus() override { return act("focus"); }
  Result<void> hide() override { return act("hide"); }
  Result<void> close() override { return act("close"); }
  std::optional<WorkArea> current_monitor_work_area() override {
    std::lock_guard lock(mutex_);
    return current_area;
  }
  std::optional<WorkArea> primary_monitor_work_area() override {
    std::lock_guard lock(mutex_);
    return primary_area;
  }
  Result<WindowPosition> outer_position() override {
    TRY(act("outer_position"));
    std::lock_guard lock(mutex_);
    return position;
  }
  Result<WindowSize> inner_size() override {
    TRY(act("inner_size"));
    std::lock_guard lock(mutex_);
    return size;
  }
  Result<void> set_outer_position(WindowPosition to) override {
    TRY(act("move " + std::to_string(to.x) + "," + std::to_string(to.y)));
    std::lock_guard lock(mutex_);
    position = to;
    return {};
  }

  std::vector<std::string> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  void clear_log() {
    std::lock_guard lock(mutex_);
    log_.clear();
  }
  std::size_t count(const std::string& operation) {
    auto all = log();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), operation));
  }

  // Set before the window is used.
  std::map<std::string, std::string> failures;  // operation -> error
  std::optional<WorkArea> current_area = WorkArea{0, 0, 1920, 1040};
  std::optional<WorkArea> primary_area = WorkArea{0, 0, 1920, 1040};
  WindowPosition position{100, 100};
  WindowSize size{800, 600};

 private:
  Result<void> act(const std::string& operation) {
    std::lock_guard lock(mutex_);
    log_.push_back(operation);
    auto failure = failures.find(operation.substr(0, operation.find(' ')));
    if (failure != failures.end()) return fail(failure->second);
    return {};
  }
  std::mutex mutex_;
  std::vector<std::string> log_;
};

// The shell: "main" (or none), a queue of posted tasks the test runs as the event loop would, and exit requests.
class FakeApplication final : public ApplicationControl {
 public:
  std::shared_ptr<WindowControl> main_window() override {
    std::lock_guard lock(mutex_);
    return main;
  }
  Result<void> post_to_main_thread(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    if (loop_ended) return fail("event_loop_ended");
    posted_.push_back(std::move(task));
    changed_.notify_all();
    return {};
  }
  void request_exit(std::int32_t code) override {
    std::lock_guard lock(mutex_);
    exits_.push_back(code);
    changed_.notify_all();
  }

  std::vector<std::int32_t> exits() {
    std::lock_guard lock(mutex_);
    return exits_;
  }
  // Runs the tasks posted so far, after waiting (in real time, bounded) for at least `expected` of them.
  std::size_t run_posted(std::size_t expected = 0) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(5), [&] { return posted_.size() >= expected; });
    auto tasks = std::exchange(posted_, {});
    lock.unlock();
    for (auto& task : tasks) task();
    return tasks.size();
  }

  std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
  std::shared_ptr<WindowControl> main = window;
  bool loop_ended = false;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> posted_;
  std::vector<std::int32_t> exits_;
};

// The application with every state its close and restore logic share, on a manual clock that moves only when
// the test says so.
struct FakeHost {
  platform::ManualClock clock{false};
  FakeApplication shell;
  ApplicationCloseState close;
  MainWindowRestoreGate gate;
  std::atomic<bool> stopping{false};
  LateMainWindowRestore late{clock};
  ApplicationHandle app{shell, close, gate, stopping, late};

  FakeHost() : close(clock) {}
  explicit FakeHost(ApplicationCloseState::Fields start) : close(clock, start) {}
  ~FakeHost() {
    // Timers sleep on the manual clock: keep it moving until they have all ended.
    std::atomic<bool> stopped = false;
    std::thread stopper([&] {
      close.timers().stop();
      late.stop();
      stopped = true;
    });
    while (!stopped) {
      clock.advance(std::chrono::milliseconds(50));
      std::this_thread::yield();
    }
    stopper.join();
  }

  std::size_t timers_running() { return close.timers().running() + (late.running() ? 1 : 0); }

  // Waits (in real time, bounded) until every timer thread is asleep on a deadline still ahead, or has ended.
  bool settle() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (static_cast<std::size_t>(clock.sleepers_not_due()) == timers_running()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  void advance(platform::Clock::Duration duration) {
    EXPECT_TRUE(settle());
    clock.advance(duration);
    EXPECT_TRUE(settle());
  }
};

struct Answer {
  bool resolved = false;
  nlohmann::json value;
  std::string rejection;
};

// Calls one of the application window commands as the dispatcher would, from `window`.
inline Answer call(FakeHost& host, std::string name, nlohmann::json arguments = nlohmann::json::object(),
            std::string window = "main") {
  shell::StateRegistry states;
  platform::TaskRuntime runtime;
  CommandHost command_host{states, runtime};
  auto answer = std::make_shared<std::promise<Answer>>();
  CommandCall command{std::move(name), std::move(arguments), std::move(window),
                      CommandReply([answer](nlohmann::json v) { answer->set_value({true, std::move(v), ""}); },
                                   [answer](std::string t) { answer->set_value({false, nullptr, std::move(t)}); })};
  auto routes = application_window_routes(host.app);
  EXPECT_TRUE(dispatch_command(routes, std::move(command), command_host));
  return answer->get_future().get();
}

}  // namespace vornai_vizez_desktop::host::testing
