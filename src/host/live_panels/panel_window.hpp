#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "host/live_panels/panel_geometry.hpp"
#include "platform/error.hpp"

namespace vornai_vizez_desktop::host {

// What the panel geometry needs of the shell. Every value is in physical pixels. The methods may be called from
// any thread: queries wait for the event loop's answer, setters are requests carried out by the event loop and
// fail only when it cannot take them. Errors carry the shell's own text; callers map them to their codes.

struct PanelPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct PanelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct PanelMonitor {
  PanelWorkArea work_area;
};

// One window of the application.
class PanelWindow {
 public:
  virtual ~PanelWindow() = default;
  // The top-left corner of the outer frame on the desktop.
  virtual Result<PanelPosition> outer_position() const = 0;
  // The size of the content area, without the frame.
  virtual Result<PanelSize> inner_size() const = 0;
  // Physical pixels per logical pixel (whole numbers under GTK 3).
  virtual Result<double> scale_factor() const = 0;
  // The monitor the window is on; none when the window system cannot say.
  virtual Result<std::optional<PanelMonitor>> current_monitor() const = 0;
  virtual Result<void> set_inner_size(PanelSize size) = 0;
  virtual Result<void> set_outer_position(PanelPosition position) = 0;
};

class MonitorSource {
 public:
  virtual ~MonitorSource() = default;
  // Every connected monitor, in the order the window system lists them.
  virtual Result<std::vector<PanelMonitor>> available_monitors() const = 0;
  // None when the window system names no primary monitor.
  virtual Result<std::optional<PanelMonitor>> primary_monitor() const = 0;
};

// The application as the live panel code sees it: its monitors, its windows by label and the folder of the
// layout file.
class PanelApplication : public MonitorSource {
 public:
  // The window with exactly this label; null when none exists.
  virtual std::shared_ptr<PanelWindow> find_panel_window(std::string_view label) const = 0;
  // The application's roaming data folder (it need not exist yet).
  virtual Result<std::filesystem::path> roaming_data_folder() const = 0;
};

}  // namespace vornai_vizez_desktop::host
