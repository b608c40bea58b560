/*
 * Reads the text of a session id as one 128-bit number, most significant digit first, and pairs it
 * with the given generation. Each digit moves the value up four bits before it is added, so "1f"
 * reads as 1 * 16 + 15 = 31.
 */
#include "local_meeting_bot_automation/protocol/session_id.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

std::optional<unsigned> hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

}  // namespace

std::optional<WorkerIdentity> parse_session_id_u128(std::string_view session_id, std::uint64_t generation) {
  constexpr int kDigits = 32;
  SessionIdU128 value = 0;
  int digits = 0;
  for (char c : session_id) {
    if (c == '-') continue;
    auto digit = hex_digit_value(c);
    // A 33rd digit is refused here, before the shift would push the first one out.
    if (!digit || digits == kDigits) return std::nullopt;
    value = (value << 4) | *digit;
    ++digits;
  }
  // Too few digits are refused too, so an empty text or one of hyphens alone gives nothing instead
  // of the number 0.
  if (digits != kDigits) return std::nullopt;
  return WorkerIdentity{value, generation};
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
