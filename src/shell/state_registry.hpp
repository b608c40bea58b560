#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>

#include "platform/fatal.hpp"
#include "platform/type_name.hpp"

namespace vornai_vizez_desktop::shell {

// The application-wide state objects, one per type, filled once at start and never changed afterwards. The map's
// lock is held only while an entry is added or found; each object guards its own fields.
class StateRegistry {
 public:
  template <typename T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mutex_);
    auto [entry, added] = states_.try_emplace(std::type_index(typeid(T)), std::move(state));
    if (!added) {
      platform::fatal_error("state for type '" + std::string(platform::type_name<T>()) + "' is already being managed");
    }
  }

  template <typename T>
  std::shared_ptr<T> try_state() const {
    std::lock_guard lock(mutex_);
    auto entry = states_.find(std::type_index(typeid(T)));
    if (entry == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(entry->second);
  }

  // A missing state is a programming error, never an answer to input.
  template <typename T>
  T& state() const {
    auto found = try_state<T>();
    if (!found) platform::fatal_error("state() called before manage() for " + std::string(platform::type_name<T>()));
    return *found;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace vornai_vizez_desktop::shell
