#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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

// A StatusNotifierItem on the session bus with its menu. The tray host shows the menu itself on a right click;
// a left click arrives as `activate`.
class StatusNotifierTray {
 public:
  // Fails with "tray_bus_unavailable:<reason>", "tray_name_unavailable:<reason>" or, when no tray host watches
  // the bus, "tray_watcher_unavailable:<reason>"; nothing stays registered then.
  static Result<std::unique_ptr<StatusNotifierTray>> start(TrayDescription description, TrayCallbacks callbacks);

  StatusNotifierTray(const StatusNotifierTray&) = delete;
  StatusNotifierTray& operator=(const StatusNotifierTray&) = delete;
  ~StatusNotifierTray();

  // The item's bus name, as registered with the watcher.
  const std::string& bus_name() const;

  struct Impl;

 private:
  explicit StatusNotifierTray(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vornai_vizez_desktop::shell
