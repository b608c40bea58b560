#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "context/service_settings.hpp"
#include "meeting_bot/meeting_bot_handoff/handoff_record.hpp"

namespace vornai_vizez_desktop::meeting_bot {

inline constexpr std::size_t kHandoffHeadLimit = 8192;
inline constexpr std::size_t kHandoffBodyLimit = 8192;
inline constexpr std::size_t kHandoffReadPiece = 1024;
// The request buffer is allocated once at its largest: a head up to its limit, a body up to its limit and one
// read piece beyond them, so no growth ever frees a copy of what was read.
inline constexpr std::size_t kHandoffBufferBytes = kHandoffHeadLimit + kHandoffBodyLimit + kHandoffReadPiece;
inline constexpr auto kHandoffIoTimeout = std::chrono::milliseconds(150);
inline constexpr auto kHandoffExchangeLimit = std::chrono::milliseconds(750);

enum class HandoffReadKind { data, timed_out, failed, ended };

struct HandoffRead {
  HandoffReadKind kind = HandoffReadKind::failed;
  std::size_t bytes = 0;
};

// One accepted connection as the exchange sees it: the program's is a socket, tests script the peer.
class HandoffConnection {
 public:
  virtual ~HandoffConnection() = default;
  // Waits at most `timeout` for bytes.
  virtual HandoffRead read(std::span<char> into, std::chrono::milliseconds timeout) = 0;
  // Writes everything or gives up; the outcome changes nothing.
  virtual void write(std::string_view bytes) = 0;
};

// Each byte two lower-case hexadecimal digits.
std::string hex_lower(std::span<const std::byte> bytes);
// 36 characters, "-" at 8, 13, 18 and 23, a hexadecimal digit of either case elsewhere; no version check.
bool is_uuid_text(std::string_view text);
// The value equals one of the two configured web origins byte for byte; an absent origin matches nothing.
bool is_allowed_handoff_origin(const context::ServiceSettings& settings, std::string_view origin);
// Comma-separated, each item trimmed, non-empty and "authorization" or "content-type" in any case.
bool are_allowed_preflight_headers(std::string_view value);

// The status of one POST against the locked record: 410, 401, 400, 422, 202, 200 or 409.
int accept_handoff_post(HandoffRecord& record, const context::ServiceSettings& settings,
                        std::string_view authorization, std::string_view body, HandoffInstant now);

// The answer's bytes; the CORS lines for `allowed_origin` when given.
std::string handoff_response(int status, std::optional<std::string_view> allowed_origin);
void write_handoff_response(HandoffConnection& connection, int status, std::optional<std::string_view> allowed_origin);

// The current monotonic instant; the listener passes its clock's `now`.
using HandoffNow = std::function<HandoffInstant()>;

// One HTTP exchange: reads the request within its limits, answers it or closes silently (the caller closes the
// connection). The record lock is taken only around `accept_handoff_post`.
void handle_handoff_connection(HandoffConnection& connection, HandoffShared& shared,
                               const context::ServiceSettings& settings, const HandoffNow& now);

}  // namespace vornai_vizez_desktop::meeting_bot
