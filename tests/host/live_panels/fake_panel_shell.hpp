/*
 * Provides in-memory versions of the panel window and panel application interfaces, so code
 * written against them runs without a desktop. The window's setters write the same public fields
 * that its getters read, so a test prepares the start state and checks the outcome in one place.
 * Each fail flag turns its calls into an error before anything is changed. The application hands
 * out shared pointers to the windows in its map, so a test and the code under test work on the
 * same object.
 */
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/live_panels/panel_window.hpp"

namespace vornai_vizez_desktop::host::testing {

// A window of the fake shell: it takes every size and position it is given and logs the requests.
class FakePanelWindow final : public PanelWindow {
 public:
  explicit FakePanelWindow(LivePanelBounds bounds, double scale = 1.0) : bounds(bounds), scale(scale) {}

  Result<PanelPosition> outer_position() const override {
    // One flag covers position and size together; the scale factor has its own, so a test can fail
    // either read separately.
    if (fail_reads) return fail("window_gone");
    return PanelPosition{bounds.x, bounds.y};
  }
  Result<PanelSize> inner_size() const override {
    if (fail_reads) return fail("window_gone");
    return PanelSize{bounds.width, bounds.height};
  }
  Result<double> scale_factor() const override {
    if (fail_scale) return fail("window_gone");
    return scale;
  }
  Result<std::optional<PanelMonitor>> current_monitor() const override {
    if (fail_current_monitor) return fail("monitor_query_failed");
    // An empty optional is a success that means no monitor, which callers must tell apart from the
    // error above.
    return current;
  }
  Result<void> set_inner_size(PanelSize size) override {
    // Refused before any write, so both the bounds and the count stay as they were.
    if (fail_set_size) return fail("window_gone");
    bounds.width = size.width;
    bounds.height = size.height;
    ++applied;
    return {};
  }
  Result<void> set_outer_position(PanelPosition position) override {
    if (fail_set_position) return fail("window_gone");
    bounds.x = position.x;
    bounds.y = position.y;
    return {};
  }

  LivePanelBounds bounds;
  double scale;
  std::optional<PanelMonitor> current;
  int applied = 0;  // sizes set
  bool fail_reads = false;
  bool fail_scale = false;
  bool fail_current_monitor = false;
  bool fail_set_size = false;
  bool fail_set_position = false;
};

// The fake application: windows by label, a monitor list, a primary monitor and a roaming folder.
class FakePanelApplication final : public PanelApplication {
 public:
  Result<std::vector<PanelMonitor>> available_monitors() const override {
    if (fail_monitor_list) return fail("monitor_query_failed");
    return monitors;
  }
  Result<std::optional<PanelMonitor>> primary_monitor() const override {
    if (fail_primary) return fail("monitor_query_failed");
    return primary;
  }
  std::shared_ptr<PanelWindow> find_panel_window(std::string_view label) const override {
    std::lock_guard lock(mutex_);
    // Recorded before the search, so labels without a window appear in the log too.
    lookups.emplace_back(label);
    auto found = windows.find(std::string(label));
    return found == windows.end() ? nullptr : found->second;
  }
  Result<std::filesystem::path> roaming_data_folder() const override {
    // This is the state by default: a test that needs the folder has to set it first.
    if (!roaming) return fail("application_folders_unavailable");
    return *roaming;
  }

  // The area becomes the window's own current monitor; the monitor list and the primary monitor
  // are not touched. A second window under the same label replaces the first in the map.
  std::shared_ptr<FakePanelWindow> add_window(const std::string& label, LivePanelBounds bounds, PanelWorkArea area,
                                              double scale = 1.0) {
    auto window = std::make_shared<FakePanelWindow>(bounds, scale);
    window->current = PanelMonitor{area};
    windows[label] = window;
    return window;
  }
  std::vector<std::string> lookup_log() const {
    // The log is copied under the lock, so the caller can read its copy while other threads go on
    // looking up windows.
    std::lock_guard lock(mutex_);
    return lookups;
  }

  std::map<std::string, std::shared_ptr<FakePanelWindow>> windows;
  std::vector<PanelMonitor> monitors;
  std::optional<PanelMonitor> primary;
  std::optional<std::filesystem::path> roaming;
  bool fail_monitor_list = false;
  bool fail_primary = false;

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::string> lookups;
};

}  // namespace vornai_vizez_desktop::host::testing
