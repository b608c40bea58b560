#pragma once

#include <array>
#include <string_view>

#include "host/lifecycle/application_handle.hpp"

namespace vornai_vizez_desktop::host {

inline constexpr std::string_view kTrayIconId = "vornai-voice-tray";
inline constexpr std::string_view kTrayTooltip = "VornAI Daruv";
inline constexpr std::string_view kTrayShowItemId = "vornai-tray-show";
inline constexpr std::string_view kTrayExitItemId = "vornai-tray-exit";

struct TrayMenuItem {
  std::string_view id;
  std::string_view label;
};

// The tray menu, in its order: two plain, enabled items without accelerators.
inline constexpr std::array<TrayMenuItem, 2> kTrayMenu = {{
    {kTrayShowItemId, "VornAI Daruvを開く"},
    {kTrayExitItemId, "VornAI Daruvを終了"},
}};

// What the tray icon reports of the pointer. The menu opens on the right button only, by the tray host.
enum class TrayIconEvent { LeftClickDown, LeftClickUp, LeftDoubleClick, RightClick, MiddleClick, PointerMoved };

// The chosen menu entry, on the main thread. Ids other than the two items' are ignored.
void handle_tray_menu_event(std::string_view item_id, const ApplicationHandle& app);

// A released left click or a left double click restores "main"; every other event is ignored.
void handle_tray_icon_event(TrayIconEvent event, const ApplicationHandle& app);

}  // namespace vornai_vizez_desktop::host
