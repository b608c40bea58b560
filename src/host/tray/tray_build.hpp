#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "host/lifecycle/application_handle.hpp"
#include "platform/error.hpp"
#include "shell/toolkit.hpp"
#include "shell/tray.hpp"

namespace vornai_vizez_desktop::host {

// The tray icon's image from RGBA rows (the application's default window icon); none when every pixel is
// transparent, and the tray is then built without an image.
std::optional<shell::TrayIconPixmap> tray_icon_pixmap(std::span<const std::uint8_t> rgba, std::int32_t width,
                                                      std::int32_t height);

// The tray icon with its menu, its clicks and its items handed to the tray handlers on the calling thread's main
// context (the event loop's), started by `toolkit`. Fails with its error; the caller keeps the tray until the
// application ends.
Result<std::unique_ptr<shell::StatusNotifierTray>> build_tray(ApplicationHandle app,
                                                              std::optional<shell::TrayIconPixmap> icon,
                                                              const shell::DesktopToolkit& toolkit);

}  // namespace vornai_vizez_desktop::host
