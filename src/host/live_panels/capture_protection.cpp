/*
 * Answers how far a live panel is kept out of screen captures, which is the unavailable state on
 * both paths here. apply_capture_protection and the command route each build that status without
 * asking any window, and to_json turns it into the object a page receives, with the name and
 * warning code from row_of.
 */
#include "host/live_panels/capture_protection.hpp"

#include <string>

#include "host/live_panels/panel_size_limits.hpp"
#include "host/live_panels/panel_window_bounds.hpp"

namespace vornai_vizez_desktop::host {
namespace {

struct StateRow {
  std::string_view name;
  std::string_view warning_code;  // empty: none
};

StateRow row_of(CaptureProtectionState state) {
  switch (state) {
    case CaptureProtectionState::Active:
      return {"active", ""};
    case CaptureProtectionState::Limited:
      return {"limited", "capture_protection_limited"};
    case CaptureProtectionState::Lost:
      return {"lost", "capture_protection_lost"};
    // Leaves the switch to share the final return, so a value outside the enumeration also gets a
    // row with a warning.
    case CaptureProtectionState::Unavailable:
      break;
  }
  return {"unavailable", "capture_protection_unavailable"};
}

bool is_live_panel_label(std::string_view label) {
  return label == kSummaryPanelLabel || label == kTranslationPanelLabel;
}

}  // namespace

nlohmann::json CaptureProtectionStatus::to_json() const {
  const StateRow row = row_of(state);
  nlohmann::json json;
  json["state"] = row.name;
  json["capture_excluded"] = state == CaptureProtectionState::Active;
  json["best_effort"] = true;
  // An empty code becomes JSON null: Active sends null, while Limited sends
  // "capture_protection_limited".
  json["warning_code"] = row.warning_code.empty() ? nlohmann::json(nullptr) : nlohmann::json(row.warning_code);
  return json;
}

CaptureProtectionStatus apply_capture_protection(std::string_view /*label*/) {
  return CaptureProtectionStatus{CaptureProtectionState::Unavailable};
}

CommandRoute capture_protection_command_route() {
  return {"get_live_panel_capture_protection", CommandRuns::Sync,
          [](CommandInvocation& call) -> Result<nlohmann::json> {
            // The recording control's label is refused here too, as only the summary and
            // translation panels pass.
            if (!is_live_panel_label(call.window_label())) return fail(std::string(kLivePanelUnavailable));
            // Reading only: there is no affinity to read on Linux, so the state is what the show reported.
            return CaptureProtectionStatus{CaptureProtectionState::Unavailable}.to_json();
          }};
}

}  // namespace vornai_vizez_desktop::host
