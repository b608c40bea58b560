#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/error.hpp"
#include "shell/state_registry.hpp"

namespace vornai_vizez_desktop::sidecar {

// The data root in use: set once when the local core is started, before anything that can fail afterwards, and
// never changed in this process (a moved root takes effect in the restarted program).
class StorageRootState {
 public:
  void store(std::filesystem::path root) {
    std::lock_guard lock(mutex_);
    root_ = std::move(root);
  }
  std::optional<std::filesystem::path> root() const {
    std::lock_guard lock(mutex_);
    return root_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> root_;
};

// A copy of the data root, or "storage_configuration_unavailable" while none is set.
inline Result<std::filesystem::path> read_storage_root(const shell::StateRegistry& states) {
  auto root = states.state<StorageRootState>().root();
  if (!root) return fail("storage_configuration_unavailable");
  return *root;
}

}  // namespace vornai_vizez_desktop::sidecar
