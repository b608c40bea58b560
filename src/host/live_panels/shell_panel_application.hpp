#pragma once

#include <memory>
#include <string_view>

#include "host/live_panels/panel_window.hpp"
#include "shell/application.hpp"

namespace vornai_vizez_desktop::host {

// The shell's windows and monitors as the live panel code sees them. Holds only the application handle, so it
// may be made wherever one is at hand; whatever keeps a reference to it (saver threads, routes) must not outlive it.
class ShellPanelApplication final : public PanelApplication {
 public:
  explicit ShellPanelApplication(shell::Application& application) : application_(application) {}

  Result<std::vector<PanelMonitor>> available_monitors() const override;
  Result<std::optional<PanelMonitor>> primary_monitor() const override;
  std::shared_ptr<PanelWindow> find_panel_window(std::string_view label) const override;
  Result<std::filesystem::path> roaming_data_folder() const override;

 private:
  shell::Application& application_;
};

}  // namespace vornai_vizez_desktop::host
