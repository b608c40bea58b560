#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vornai_vizez_desktop::shell {

// The pages' event subscriptions, per window. Ids count up over the whole run and are never reused, so a late
// unlisten of an old page never reaches a newer subscription. Loop thread only.
class EventSubscriptions {
 public:
  std::uint64_t add(std::string_view window_label, std::string_view event);
  // False when this window holds no such subscription of that event.
  bool remove(std::string_view window_label, std::string_view event, std::uint64_t id);
  // The window's subscriptions of `event`, oldest first.
  std::vector<std::uint64_t> of(std::string_view window_label, std::string_view event) const;
  // A new page in the window, or the window gone: its subscriptions end with the page that made them.
  void forget_window(std::string_view window_label);

 private:
  struct Subscription {
    std::string window_label;
    std::string event;
  };
  std::map<std::uint64_t, Subscription> by_id_;
  std::uint64_t last_id_ = 0;
};

}  // namespace vornai_vizez_desktop::shell
