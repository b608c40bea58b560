#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "dispatch/command_dispatch.hpp"

namespace vornai_vizez_desktop::host {

enum class CaptureProtectionState { Active, Limited, Lost, Unavailable };

// How far a live panel is kept out of screen captures. Always best effort: the system decides.
struct CaptureProtectionStatus {
  CaptureProtectionState state = CaptureProtectionState::Unavailable;

  // {"state", "capture_excluded", "best_effort", "warning_code"}.
  nlohmann::json to_json() const;
};

// Asks for the protection of a live panel and reports what the system gives. Neither X11 nor the standard Wayland
// protocols can keep a window out of captures, so on Linux the answer is always "unavailable".
CaptureProtectionStatus apply_capture_protection(std::string_view label);

// `get_live_panel_capture_protection`: synchronous, only from a live panel itself.
CommandRoute capture_protection_command_route();

}  // namespace vornai_vizez_desktop::host
