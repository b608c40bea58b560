#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "meeting_bot/meeting_bot_handoff/handoff_request.hpp"
#include "meeting_bot/meeting_bot_service.hpp"
#include "platform/wiping_allocator.hpp"

namespace vornai_vizez_desktop::meeting_bot {

inline constexpr std::uint16_t kHandoffPort = 18765;
inline constexpr std::string_view kHandoffHost = "127.0.0.1:18765";
inline constexpr std::string_view kHandoffPath = "/v1/meeting-bot/handoff";
inline constexpr std::size_t kHandoffTokenLength = 32;
inline constexpr auto kHandoffLifetime = std::chrono::seconds(300);
inline constexpr std::int64_t kHandoffLifetimeMs = 300'000;

inline constexpr std::string_view kHandoffRandomUnavailable = "handoff_random_unavailable";
inline constexpr std::string_view kHandoffPortUnavailable = "handoff_port_unavailable";
inline constexpr std::string_view kHandoffUnavailable = "handoff_unavailable";

// The monotonic clock's instants (`platform::Clock::TimePoint`), named without the clock's header so that the
// endpoint's pure parts build on their own.
using HandoffInstant = std::chrono::steady_clock::time_point;

struct HandoffDraft {
  platform::WipedString meeting_url;
  MeetingBotService service = MeetingBotService::Zoom;
};

// The handoff as the commands and the listener thread share it. The empty record (no token) is a closed handoff.
struct HandoffRecord {
  std::optional<std::array<char, kHandoffTokenLength>> token;
  std::optional<HandoffDraft> pending;
  HandoffInstant deadline{};
  std::uint64_t expires_at_ms = 0;
  bool accepted = false;
  std::string accepted_digest;  // hexadecimal SHA-256 of the first accepted body

  HandoffRecord() = default;
  HandoffRecord(const HandoffRecord&) = delete;
  HandoffRecord& operator=(const HandoffRecord&) = delete;
  ~HandoffRecord() { reset(); }

  // Back to the empty record, the token and a pending link wiped first.
  void reset();
  // The pending draft released, its link wiped.
  void drop_pending();
  bool is_open() const { return token.has_value(); }
  // Elapsed strictly beyond the deadline, as every limit of the handoff counts.
  bool has_expired(HandoffInstant now) const { return now > deadline; }
};

// The record under its own lock; the commands and the listener thread each hold a reference.
struct HandoffShared {
  std::mutex lock;
  HandoffRecord record;
};

}  // namespace vornai_vizez_desktop::meeting_bot
