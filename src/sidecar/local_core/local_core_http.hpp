#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/loopback_client.hpp"
#include "platform/secret.hpp"

namespace vornai_vizez_desktop::sidecar {

inline constexpr std::uint16_t kLocalCorePort = 8765;
inline constexpr std::size_t kLocalCoreReplyLimit = 65'536;
inline constexpr std::string_view kSessionHeader = "x-vornai-session";

struct LocalCoreResponse {
  std::uint16_t status = 0;
  std::optional<std::string> content_type;
  platform::SecretString body;  // every reply of the local core is wiped before its memory goes
};

// Retryable: the local core is not listening or not answering yet. Fatal: the exchange or the reply is broken.
enum class LocalCoreFailure { Retryable, Fatal };

// The strict reading of one reply: "HTTP/1.1" and a 16-bit status, header lines with ":", the last content-type;
// the body is everything after the first CR LF CR LF, copied whole.
std::expected<LocalCoreResponse, LocalCoreFailure> parse_local_core_response(std::string_view reply);

// One GET on a fresh connection to 127.0.0.1:8765 with "Connection: close", the token only when given, within
// `overall` for the whole exchange.
std::expected<LocalCoreResponse, LocalCoreFailure> local_core_get(std::string_view path,
                                                                  std::optional<std::string_view> token,
                                                                  std::chrono::milliseconds overall);

// The same against another loopback port and time-outs, for tests of the exchange itself.
std::expected<LocalCoreResponse, LocalCoreFailure> local_core_get_at(std::uint16_t port, std::string_view path,
                                                                     std::optional<std::string_view> token,
                                                                     const platform::LoopbackTimeouts& timeouts);

}  // namespace vornai_vizez_desktop::sidecar
