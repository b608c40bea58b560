#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace vornai_vizez_desktop::sidecar {

// Who asked for a restore. The value only tells whether one is pending: every source restores alike.
enum class RestoreSource : std::uint8_t { Command = 0, SecondLaunch = 1, Tray = 2 };

// "main" stays hidden until the local core is ready; restores asked for before then are remembered here (the
// latest wins) and carried out once when the readiness step opens the gate. Kept with the local core's state.
class MainWindowRestoreGate {
 public:
  static constexpr std::uint8_t kNoPendingRestore = 0xFF;

  // True when the restore is to run now; otherwise it has been remembered.
  bool admit(RestoreSource source);
  // Opens the gate for the rest of the run and gives the restore that was pending.
  std::optional<RestoreSource> open();

 private:
  std::mutex mutex_;
  bool ready_ = false;
  std::uint8_t pending_source_ = kNoPendingRestore;
};

}  // namespace vornai_vizez_desktop::sidecar
