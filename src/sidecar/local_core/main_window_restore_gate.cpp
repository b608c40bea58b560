/*
 * Decides under one lock whether a restore runs now or waits, so a request racing with the opening
 * is either handed back by open() or admitted at once.
 */
#include "sidecar/local_core/main_window_restore_gate.hpp"

#include <utility>

namespace vornai_vizez_desktop::sidecar {

bool MainWindowRestoreGate::admit(RestoreSource source) {
  std::lock_guard lock(mutex_);
  if (ready_) return true;
  pending_source_ = static_cast<std::uint8_t>(source);
  return false;
}

std::optional<RestoreSource> MainWindowRestoreGate::open() {
  std::lock_guard lock(mutex_);
  ready_ = true;
  auto pending = std::exchange(pending_source_, kNoPendingRestore);
  if (pending == kNoPendingRestore) return std::nullopt;
  return static_cast<RestoreSource>(pending);
}

}  // namespace vornai_vizez_desktop::sidecar
