#include "host/live_panels/shell_panel_application.hpp"

#include <algorithm>
#include <climits>

#include "platform/app_folders.hpp"

namespace vornai_vizez_desktop::host {
namespace {

PanelMonitor panel_monitor(const shell::Monitor& monitor) {
  const shell::Rect& area = monitor.work_area;
  return PanelMonitor{PanelWorkArea{area.x, area.y, static_cast<std::uint32_t>(std::max(area.width, 0)),
                                    static_cast<std::uint32_t>(std::max(area.height, 0))}};
}

int to_int(std::uint32_t value) { return static_cast<int>(std::min<std::uint32_t>(value, INT_MAX)); }

// Every query reads the window's whole state in one go on the loop thread.
class ShellPanelWindow final : public PanelWindow {
 public:
  explicit ShellPanelWindow(shell::Window window) : window_(std::move(window)) {}

  Result<PanelPosition> outer_position() const override {
    auto state = TRY(window_.state());
    return PanelPosition{state.outer.x, state.outer.y};
  }
  Result<PanelSize> inner_size() const override {
    auto state = TRY(window_.state());
    return PanelSize{static_cast<std::uint32_t>(std::max(state.inner_width, 0)),
                     static_cast<std::uint32_t>(std::max(state.inner_height, 0))};
  }
  Result<double> scale_factor() const override {
    auto state = TRY(window_.state());
    return static_cast<double>(state.scale_factor);
  }
  Result<std::optional<PanelMonitor>> current_monitor() const override {
    auto state = TRY(window_.state());
    if (!state.monitor) return std::optional<PanelMonitor>{};
    return std::optional<PanelMonitor>{panel_monitor(*state.monitor)};
  }
  Result<void> set_inner_size(PanelSize size) override {
    return window_.set_inner_size(to_int(size.width), to_int(size.height));
  }
  Result<void> set_outer_position(PanelPosition position) override {
    return window_.set_outer_position(position.x, position.y);
  }

 private:
  mutable shell::Window window_;
};

}  // namespace

Result<std::vector<PanelMonitor>> ShellPanelApplication::available_monitors() const {
  std::vector<PanelMonitor> monitors;
  for (const auto& monitor : application_.available_monitors()) monitors.push_back(panel_monitor(monitor));
  return monitors;
}

Result<std::optional<PanelMonitor>> ShellPanelApplication::primary_monitor() const {
  auto primary = application_.primary_monitor();
  if (!primary) return std::optional<PanelMonitor>{};
  return std::optional<PanelMonitor>{panel_monitor(*primary)};
}

std::shared_ptr<PanelWindow> ShellPanelApplication::find_panel_window(std::string_view label) const {
  auto window = application_.get_window(label);
  if (!window) return nullptr;
  return std::make_shared<ShellPanelWindow>(std::move(*window));
}

Result<std::filesystem::path> ShellPanelApplication::roaming_data_folder() const {
  auto folders = TRY(platform::resolve_application_folders());
  return folders.roaming_data;
}

}  // namespace vornai_vizez_desktop::host
