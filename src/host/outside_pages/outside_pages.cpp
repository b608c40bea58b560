#include "host/outside_pages/outside_pages.hpp"

#include <algorithm>
#include <ranges>

#include "platform/app_folders.hpp"

namespace vornai_vizez_desktop::host {
namespace {

constexpr std::string_view kCodeCharacters = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

// Windows has one sound settings page; Linux desktops each have their own, and PulseAudio's mixer serves any
// desktop (PipeWire answers it too).
const std::vector<SoundSettingsProgram>& sound_settings_programs() {
  static const std::vector<SoundSettingsProgram> programs = {
      {"gnome-control-center", {"sound"}, "GNOME"},
      {"systemsettings", {"kcm_pulseaudio"}, "KDE"},
      {"pavucontrol", {}, ""},
  };
  return programs;
}

bool names_desktop(std::string_view current_desktop, std::string_view desktop) {
  for (auto part : current_desktop | std::views::split(':')) {
    if (std::string_view(part.begin(), part.end()) == desktop) return true;
  }
  return false;
}

Result<nlohmann::json> open_sound_settings(DesktopLauncher& launcher) {
  auto installed = [&launcher](std::string_view program) { return launcher.program_installed(program); };
  const auto* chosen = choose_sound_settings_program(launcher.current_desktop(), installed);
  if (chosen == nullptr) return refuse(kSoundSettingsUnavailable);
  if (!launcher.start_program(chosen->program, chosen->arguments)) return refuse(kSoundSettingsUnavailable);
  return nullptr;
}

Result<nlohmann::json> open_verification(DesktopLauncher& launcher, const std::optional<std::string>& origin,
                                         CommandInvocation& call) {
  auto code = TRY(call.arguments.text("userCode"));
  if (!is_verification_code(code)) return refuse(kVerificationInvalidCode);
  if (!origin || !launcher.open_uri(verification_page_address(*origin, code))) {
    return refuse(kVerificationBrowserUnavailable);
  }
  return nullptr;
}

Result<nlohmann::json> open_storage_settings(DesktopLauncher& launcher, const std::optional<std::string>& origin) {
  if (!origin || !launcher.open_uri(storage_settings_page_address(*origin))) {
    return refuse(kStorageSettingsBrowserUnavailable);
  }
  return nullptr;
}

}  // namespace

bool is_verification_code(std::string_view code) {
  if (code.size() != 11 || code[5] != '-') return false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (i != 5 && kCodeCharacters.find(code[i]) == std::string_view::npos) return false;
  }
  return true;
}

std::string verification_page_address(std::string_view origin, std::string_view code) {
  return std::string(origin) + "/desktop/verify?user_code=" + std::string(code);
}

std::string storage_settings_page_address(std::string_view origin) {
  return std::string(origin) + "/?desktop_storage=1";
}

const SoundSettingsProgram* choose_sound_settings_program(std::string_view current_desktop,
                                                          const std::function<bool(std::string_view)>& installed) {
  // The running desktop's own first, then one that serves every desktop, then another desktop's.
  const std::function<bool(const SoundSettingsProgram&)> preferences[] = {
      [&](const auto& candidate) { return !candidate.desktop.empty() && names_desktop(current_desktop, candidate.desktop); },
      [](const auto& candidate) { return candidate.desktop.empty(); },
      [](const auto&) { return true; },
  };
  const auto& programs = sound_settings_programs();
  for (const auto& preferred : preferences) {
    auto found = std::ranges::find_if(
        programs, [&](const auto& candidate) { return preferred(candidate) && installed(candidate.program); });
    if (found != programs.end()) return &*found;
  }
  return nullptr;
}

Result<void> ToolkitDesktopLauncher::open_uri(std::string_view uri) { return toolkit_.open_uri(uri); }

bool ToolkitDesktopLauncher::program_installed(std::string_view program) const {
  return toolkit_.program_on_path(program);
}

Result<void> ToolkitDesktopLauncher::start_program(std::string_view program,
                                                   std::span<const std::string_view> arguments) {
  return toolkit_.start_detached_program(program, arguments);
}

std::string ToolkitDesktopLauncher::current_desktop() const {
  return platform::process_environment("XDG_CURRENT_DESKTOP").value_or("");
}

std::vector<CommandRoute> outside_page_command_routes(DesktopLauncher& launcher,
                                                      std::optional<std::string> cloud_origin) {
  return {
      {"open_windows_sound_settings", CommandRuns::Sync,
       [&launcher](CommandInvocation&) { return open_sound_settings(launcher); }},
      {"open_managed_cloud_verification", CommandRuns::Sync,
       [&launcher, cloud_origin](CommandInvocation& call) { return open_verification(launcher, cloud_origin, call); }},
      {"open_managed_cloud_storage_settings", CommandRuns::Sync,
       [&launcher, cloud_origin](CommandInvocation&) { return open_storage_settings(launcher, cloud_origin); }},
  };
}

}  // namespace vornai_vizez_desktop::host
