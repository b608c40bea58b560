#include "host/live_panels/panel_size_limits.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vornai_vizez_desktop::host {
namespace {

struct LabelLimits {
  std::string_view label;
  PanelSizeLimits limits;
};

// The windows' own minimum and maximum inner sizes, taken as physical pixels.
constexpr std::array<LabelLimits, 3> kLimits = {{
    {kSummaryPanelLabel, {480, 300, 1200, 1600}},
    {kTranslationPanelLabel, {560, 300, 1920, 1200}},
    {kRecordingControlLabel, {400, 176, 680, 320}},
}};

// The window system keeps a window at least its logical minimum size, which is the minimum times the scale factor
// in physical pixels. A physical maximum below that (the recording control at scale 2: 680 < 800) would have every
// clamp ask for a size the window cannot take, so the maximum is raised to the scaled minimum.
std::uint32_t effective_maximum(std::uint32_t maximum, std::uint32_t minimum, double scale_factor) {
  double scaled_minimum = std::ceil(static_cast<double>(minimum) * scale_factor);
  if (!(scaled_minimum > maximum)) return maximum;  // also a scale factor that is not a number
  return static_cast<std::uint32_t>(
      std::min(scaled_minimum, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

}  // namespace

bool is_secondary_window_label(std::string_view label) {
  return std::find(kSecondaryWindowLabels.begin(), kSecondaryWindowLabels.end(), label) !=
         kSecondaryWindowLabels.end();
}

std::optional<PanelSizeLimits> panel_size_limits(std::string_view label, double scale_factor) {
  auto entry = std::find_if(kLimits.begin(), kLimits.end(), [&](const LabelLimits& l) { return l.label == label; });
  if (entry == kLimits.end()) return std::nullopt;
  PanelSizeLimits limits = entry->limits;
  limits.max_width = effective_maximum(limits.max_width, limits.min_width, scale_factor);
  limits.max_height = effective_maximum(limits.max_height, limits.min_height, scale_factor);
  return limits;
}

}  // namespace vornai_vizez_desktop::host
