#pragma once

// The live panel code over the fake shell: its loop on a thread of its own, the live panel state registered as the
// program does, the program's folders under a fresh home so that layout files land in the test's own folder.

#include <stdlib.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dispatch/command_dispatch.hpp"
#include "host/live_panels/live_panel_state.hpp"
#include "host/live_panels/panel_window_bounds.hpp"
#include "platform/task_runtime.hpp"
#include "platform/testing/manual_clock.hpp"
#include "shell/testing/fake_application.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::host::testing {

// The program's folders under a fresh home, so that layout files land in the test's own folder.
struct FreshHome {
  explicit FreshHome(const std::filesystem::path& root) {
    ::setenv("HOME", root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  }
  // The application folders cannot be resolved: there is no home to put them in.
  static void lose() {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) ::unsetenv(name);
  }
};

inline shell::Monitor monitor_with_work_area(const LivePanelBounds& area) {
  const shell::Rect rect{area.x, area.y, static_cast<int>(area.width), static_cast<int>(area.height)};
  return shell::Monitor{"scripted", rect, rect, 1};
}

struct PanelProgram {
  test_support::TempFolder folder;
  FreshHome home{folder.path()};
  platform::ManualClock clock;  // the saver's sleeps pass at once
  std::shared_ptr<LivePanelState> state = std::make_shared<LivePanelState>(clock);
  shell::FakeApplication app{builder()};
  platform::TaskRuntime runtime;
  CommandHost host{app.states(), runtime};
  std::thread loop;

  // `primary` is the one monitor the shell lists.
  explicit PanelProgram(const LivePanelBounds& primary = {0, 0, 1920, 1040}) {
    app.set_monitors({monitor_with_work_area(primary)});
    std::promise<void> ready;
    loop = std::thread([this, &ready] {
      app.run([&ready](shell::Application&, shell::RunEvent& event) {
        if (event.kind == shell::RunEventKind::Ready) ready.set_value();
      });
    });
    ready.get_future().wait();
  }
  ~PanelProgram() {
    state->join_saver_threads();
    app.exit(0);
    loop.join();
  }

  // A window at `bounds` (outer position, inner size) on a monitor with `area`, at `scale`.
  void add_window(const std::string& label, const LivePanelBounds& bounds, const LivePanelBounds& area,
                  int scale = 1) {
    shell::WindowSpec spec;
    spec.label = label;
    spec.visible = false;
    spec.x = bounds.x;
    spec.y = bounds.y;
    spec.width = static_cast<int>(bounds.width);
    spec.height = static_cast<int>(bounds.height);
    ASSERT_TRUE(app.create_window(spec));
    app.set_window_monitor(label, monitor_with_work_area(area));
    app.set_window_scale(label, scale);
  }
  LivePanelBounds bounds(const std::string& label) {
    auto state = app.get_window(label)->state();
    EXPECT_TRUE(state);
    return state ? window_bounds(*state) : LivePanelBounds{};
  }
  // The folder of the layout file under the fresh home.
  std::filesystem::path roaming() const { return folder.path() / "config" / "ai.vorn.vizez"; }
  // How often the inner size of the window was set.
  int sizes_applied(const std::string& label) {
    int count = 0;
    for (const auto& line : app.log()) count += line.starts_with("set_inner_size " + label + " ") ? 1 : 0;
    return count;
  }

  void on_loop(std::function<void()> work) { app.on_loop(std::move(work)); }

  struct Answer {
    bool resolved = false;
    std::string rejection;
  };
  // Calls one of `routes` from `window` as the shell does: on the loop thread.
  Answer call(const std::vector<CommandRoute>& routes, const std::string& name, nlohmann::json arguments,
              const std::string& window) {
    Answer answer;
    on_loop([&] {
      CommandCall call{name, std::move(arguments), window,
                       CommandReply([&](nlohmann::json v) { answer.resolved = v.is_null(); },
                                    [&](std::string t) { answer.rejection = std::move(t); })};
      EXPECT_TRUE(dispatch_command(routes, std::move(call), host));
    });
    return answer;
  }

 private:
  shell::Builder builder() {
    shell::Builder made;
    made.states->manage(state);
    return made;
  }
};

}  // namespace vornai_vizez_desktop::host::testing
