#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// A session id as the worker pipe carries it: the number its 32 hexadecimal digits write, sent least significant
// byte first.
using SessionIdU128 = unsigned __int128;

// What every frame of one worker's session carries.
struct WorkerIdentity {
  SessionIdU128 session_id = 0;
  std::uint64_t generation = 0;

  friend bool operator==(const WorkerIdentity&, const WorkerIdentity&) = default;
};

// Hyphens are skipped wherever they stand; every other byte must be a hexadecimal digit of either case, exactly 32
// of them. Nothing for any other text. The generation passes through.
std::optional<WorkerIdentity> parse_session_id_u128(std::string_view session_id, std::uint64_t generation);

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
