#pragma once

#include <chrono>
#include <string_view>

namespace vornai_vizez_desktop::sidecar {

using namespace std::chrono_literals;

// Start-up of the local core: the whole readiness run, the pause between its passes, and the longest one HTTP
// exchange may take (a core that trickles bytes must not hold the start beyond it).
inline constexpr std::chrono::milliseconds kReadinessDeadline = 170s;
inline constexpr std::chrono::milliseconds kReadinessPause = 50ms;
inline constexpr std::chrono::milliseconds kExchangeLimit = 15s;

inline constexpr std::string_view kLocalCoreProgram = "vornai-local-core";
inline constexpr std::string_view kLocalCoreHost = "127.0.0.1";
inline constexpr std::string_view kCacheFolder = "cache";
inline constexpr std::string_view kTokenFile = "api-session.token";
inline constexpr std::string_view kNativeTempFolder = "native-temp";
inline constexpr std::string_view kManagedAsrPackFolder = "managed-asr-pack";
inline constexpr std::string_view kPackUnavailableName = ".packaged-local-asr-unavailable";
inline constexpr std::string_view kReadinessThreadName = "vornai-local-core-bootstrap";
// Linux has no Windows folder; the variable still has to be there for the local core.
inline constexpr std::string_view kSystemRoot = "/";

// The session token file: at most 130 bytes (a token of 128 and CR LF).
inline constexpr std::size_t kTokenFileLimit = 130;

}  // namespace vornai_vizez_desktop::sidecar
