#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/live_panels/panel_geometry.hpp"

namespace vornai_vizez_desktop::host {

inline constexpr std::string_view kLivePanelLayoutFileName = "live-panel-layout.json";
// Larger files are not read at all.
inline constexpr std::size_t kLivePanelLayoutReadLimit = 16'384;

// Where the user left each secondary window, in physical pixels. Both versions are always 1 in memory.
struct LivePanelLayout {
  std::uint8_t schema_version = 1;
  std::optional<LivePanelBounds> translation;
  std::optional<LivePanelBounds> summary;
  std::optional<LivePanelBounds> control;
  std::uint8_t control_layout_version = 1;

  friend bool operator==(const LivePanelLayout&, const LivePanelLayout&) = default;
};

// The layout entry of a secondary window's label; null for any other label.
std::optional<LivePanelBounds>* layout_entry(LivePanelLayout& layout, std::string_view label);
const std::optional<LivePanelBounds>* layout_entry(const LivePanelLayout& layout, std::string_view label);

// The file's bytes as a layout; the default layout whenever they are not acceptable, so a damaged file only
// costs the saved places.
LivePanelLayout parse_live_panel_layout(std::string_view bytes);

// The written form: indented by two spaces, keys in their fixed order, one line feed at the end.
std::string format_live_panel_layout(const LivePanelLayout& layout);

}  // namespace vornai_vizez_desktop::host
