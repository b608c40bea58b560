#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "context/app_context.hpp"
#include "host/live_panels/panel_geometry.hpp"

namespace vornai_vizez_desktop::host {

using context::kRecordingControlLabel;
using context::kSummaryPanelLabel;
using context::kTranslationPanelLabel;

// The secondary windows, in the order their layouts are saved at shutdown.
inline constexpr std::array<std::string_view, 3> kSecondaryWindowLabels = {
    kTranslationPanelLabel, kSummaryPanelLabel, kRecordingControlLabel};

bool is_secondary_window_label(std::string_view label);

// The size limits of a secondary window in physical pixels at the window's scale factor; none for any other label.
std::optional<PanelSizeLimits> panel_size_limits(std::string_view label, double scale_factor = 1.0);

}  // namespace vornai_vizez_desktop::host
