#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace vornai_vizez_desktop::shell {

struct TrayMenuEntry {
  std::string id;
  std::string label;
};

// An icon image as the tray protocol carries it: ARGB32 pixels, each in network byte order.
struct TrayIconPixmap {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> argb;
};

struct TrayDescription {
  std::string id;
  std::string tooltip;
  std::vector<TrayMenuEntry> menu;
  std::optional<TrayIconPixmap> icon;
};

// Run in the main context that was the thread's default when the tray started (the event loop's, in the program).
struct TrayCallbacks {
  std::function<void()> activate;            // primary click on the icon
  std::function<void()> secondary_activate;  // middle click
  std::function<void(const std::string& item_id)> menu_item;
};

// A StatusNotifierItem on the session bus with its menu, as the desktop toolkit starts it. The tray host shows the
// menu itself on a right click; a left click arrives as `activate`. Dropping it takes the item off the bus.
class StatusNotifierTray {
 public:
  StatusNotifierTray() = default;
  StatusNotifierTray(const StatusNotifierTray&) = delete;
  StatusNotifierTray& operator=(const StatusNotifierTray&) = delete;
  virtual ~StatusNotifierTray() = default;

  // The item's bus name, as registered with the watcher.
  virtual const std::string& bus_name() const = 0;
};

}  // namespace vornai_vizez_desktop::shell
