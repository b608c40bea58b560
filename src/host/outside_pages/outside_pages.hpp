#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/command_dispatch.hpp"
#include "platform/error.hpp"
#include "shell/toolkit.hpp"

namespace vornai_vizez_desktop::host {

inline constexpr std::string_view kSoundSettingsUnavailable = "windows_sound_settings_unavailable";
inline constexpr std::string_view kVerificationInvalidCode = "managed_cloud_verification_invalid_code";
inline constexpr std::string_view kVerificationBrowserUnavailable = "managed_cloud_verification_browser_unavailable";
inline constexpr std::string_view kStorageSettingsBrowserUnavailable =
    "managed_cloud_storage_settings_browser_unavailable";

// Two groups of five of "23456789ABCDEFGHJKLMNPQRSTUVWXYZ" joined by "-", checked byte by byte.
bool is_verification_code(std::string_view code);
std::string verification_page_address(std::string_view origin, std::string_view code);
std::string storage_settings_page_address(std::string_view origin);

// A desktop's own sound settings: the program, its arguments, and the desktop (as $XDG_CURRENT_DESKTOP names it)
// that it belongs to; empty for one that serves every desktop.
struct SoundSettingsProgram {
  std::string_view program;
  std::vector<std::string_view> arguments;
  std::string_view desktop;
};

// The sound settings to open: the running desktop's own where installed, else the mixer that serves every
// desktop, else another desktop's; null when none is installed.
const SoundSettingsProgram* choose_sound_settings_program(std::string_view current_desktop,
                                                          const std::function<bool(std::string_view)>& installed);

// What the outside pages need of the desktop.
class DesktopLauncher {
 public:
  virtual ~DesktopLauncher() = default;
  virtual Result<void> open_uri(std::string_view uri) = 0;
  virtual bool program_installed(std::string_view program) const = 0;
  virtual Result<void> start_program(std::string_view program, std::span<const std::string_view> arguments) = 0;
  // $XDG_CURRENT_DESKTOP: a colon-separated list of names, empty when unset.
  virtual std::string current_desktop() const = 0;
};

// The desktop this program runs on, through its toolkit.
class ToolkitDesktopLauncher final : public DesktopLauncher {
 public:
  explicit ToolkitDesktopLauncher(shell::DesktopToolkit toolkit) : toolkit_(std::move(toolkit)) {}
  Result<void> open_uri(std::string_view uri) override;
  bool program_installed(std::string_view program) const override;
  Result<void> start_program(std::string_view program, std::span<const std::string_view> arguments) override;
  std::string current_desktop() const override;

 private:
  shell::DesktopToolkit toolkit_;
};

// `open_windows_sound_settings`, `open_managed_cloud_verification` and `open_managed_cloud_storage_settings`:
// synchronous, null on success. `launcher` must outlive the routes. Both cloud pages are built on `cloud_origin`
// (scheme and host, no path, no trailing "/"); without one they answer that no browser could open them.
std::vector<CommandRoute> outside_page_command_routes(DesktopLauncher& launcher,
                                                      std::optional<std::string> cloud_origin);

}  // namespace vornai_vizez_desktop::host
