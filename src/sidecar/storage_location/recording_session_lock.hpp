#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "platform/unique_fd.hpp"

namespace vornai_vizez_desktop::sidecar {

// The local core records each session in a folder of cache/capture and keeps its lock file locked while it
// records.
inline constexpr std::string_view kRecoverySessionLockFileName = ".recovery-session.lock";
inline constexpr std::size_t kRecordingSessionEntryLimit = 10'000;
inline constexpr std::uint64_t kRecordingLockFileMaxBytes = 1;

inline constexpr std::string_view kRecordingActive = "storage_change_recording_active";
inline constexpr std::string_view kRecordingStateUnavailable = "storage_change_recording_state_unavailable";

// The lock files a storage change holds while it runs, in the order they were met; closing them (dropping the
// value) releases every lock, so no recording can start in the data root being moved meanwhile.
struct RecordingSessionLocks {
  std::vector<platform::UniqueFd> files;
};

// Locks every session's lock file exclusively, never waiting. "storage_change_recording_active" when one is held
// elsewhere; "storage_change_recording_state_unavailable" when the sessions cannot be examined, whatever the
// reason. A failed check holds no lock. No capture folder, or a session without a lock file, is no recording.
Result<RecordingSessionLocks> lock_recording_sessions(const std::filesystem::path& data_root);

}  // namespace vornai_vizez_desktop::sidecar
