/*
 * Prepares the tray's picture and starts the tray. The pixel conversion gives an optional image,
 * which the build step passes on as it is, together with the menu entries and callbacks that
 * forward clicks to the tray handlers.
 */
#include "host/tray/tray_build.hpp"

#include <algorithm>

#include "host/tray/tray_handlers.hpp"

namespace vornai_vizez_desktop::host {

std::optional<shell::TrayIconPixmap> tray_icon_pixmap(std::span<const std::uint8_t> rgba, std::int32_t width,
                                                      std::int32_t height) {
  const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // A negative size makes `pixels` meaningless, but the sign tests return before it is compared. A
  // 16 by 16 icon must bring exactly 1024 bytes.
  if (width <= 0 || height <= 0 || rgba.size() != pixels * 4) return std::nullopt;
  shell::TrayIconPixmap pixmap{width, height, std::vector<std::uint8_t>(rgba.size())};
  bool visible = false;
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    // The tray protocol carries ARGB32 in network byte order: alpha first.
    pixmap.argb[i] = rgba[i + 3];
    // The RGBA bytes 10, 20, 30, 255 become 255, 10, 20, 30.
    pixmap.argb[i + 1] = rgba[i];
    pixmap.argb[i + 2] = rgba[i + 1];
    pixmap.argb[i + 3] = rgba[i + 2];
    visible = visible || rgba[i + 3] != 0;
  }
  if (!visible) return std::nullopt;
  return pixmap;
}

Result<std::unique_ptr<shell::StatusNotifierTray>> build_tray(ApplicationHandle app,
                                                              std::optional<shell::TrayIconPixmap> icon,
                                                              const shell::DesktopToolkit& toolkit) {
  shell::TrayDescription description{std::string(kTrayIconId), std::string(kTrayTooltip), {}, std::move(icon)};
  // The menu handler compares a chosen id with the same constants, so an entry added here also
  // needs a branch there.
  for (const auto& item : kTrayMenu) description.menu.push_back({std::string(item.id), std::string(item.label)});
  // A tray host reports a click as Activate once the button is released; the menu is its own business.
  shell::TrayCallbacks callbacks{
      [app] { handle_tray_icon_event(TrayIconEvent::LeftClickUp, app); },
      [app] { handle_tray_icon_event(TrayIconEvent::MiddleClick, app); },
      [app](const std::string& item_id) { handle_tray_menu_event(item_id, app); },
  };
  // Each callback holds its own copy of the handle and does not refer to this function's
  // parameters after the return.
  return toolkit.start_tray(std::move(description), std::move(callbacks));
}

}  // namespace vornai_vizez_desktop::host
