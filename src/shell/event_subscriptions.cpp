/*
 * Keeps the event subscriptions in one map keyed by an ascending id. Lookups and removals filter
 * it by window label and event name.
 */
#include "shell/event_subscriptions.hpp"

namespace vornai_vizez_desktop::shell {

std::uint64_t EventSubscriptions::add(std::string_view window_label, std::string_view event) {
  // The counter is raised first, so the first id is 1 and 0 is never handed out.
  by_id_.emplace(++last_id_, Subscription{std::string(window_label), std::string(event)});
  return last_id_;
}

bool EventSubscriptions::remove(std::string_view window_label, std::string_view event, std::uint64_t id) {
  auto found = by_id_.find(id);
  // Knowing an id is not enough: window and event must match too.
  if (found == by_id_.end() || found->second.window_label != window_label || found->second.event != event) {
    return false;
  }
  by_id_.erase(found);
  return true;
}

std::vector<std::uint64_t> EventSubscriptions::of(std::string_view window_label, std::string_view event) const {
  std::vector<std::uint64_t> ids;
  for (const auto& [id, subscription] : by_id_) {
    if (subscription.window_label == window_label && subscription.event == event) ids.push_back(id);
  }
  return ids;
}

void EventSubscriptions::forget_window(std::string_view window_label) {
  std::erase_if(by_id_, [&](const auto& entry) { return entry.second.window_label == window_label; });
}

}  // namespace vornai_vizez_desktop::shell
