/*
 * Builds and checks the text ids that name session runs. A caller fills SessionIdInputs, with
 * split_wall_time turning a clock reading into its two time fields and take_session_id_counter
 * giving the counter, and make_session_id then derives the text from those inputs alone. The one
 * piece of shared state is the atomic counter, so the other functions need no locking.
 */
#include "meeting_bot/local_meeting_bot_session/session_id.hpp"

#include <array>
#include <atomic>
#include <bit>

#include "platform/text.hpp"

namespace vornai_vizez_desktop::meeting_bot {

namespace {

// The output function of SplitMix64, without its increment.
std::uint64_t mix(std::uint64_t z) {
  z ^= z >> 30;
  z *= 0xbf58476d1ce4e5b9ULL;
  z ^= z >> 27;
  z *= 0x94d049bb133111ebULL;
  z ^= z >> 31;
  return z;
}

std::atomic<std::uint64_t> session_id_counter{1};

}  // namespace

bool is_session_id_shape(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash_place ? text[i] != '-' : !platform::is_ascii_hex_digit(text[i])) return false;
  }
  return true;
}

std::string make_session_id(const SessionIdInputs& in) {
  const std::uint64_t wall_ns = in.seconds * 1'000'000'000ULL + in.nanoseconds;
  const std::uint64_t seed =
      std::rotl(in.generation, 19) ^ std::rotl(in.counter, 37) ^ std::uint64_t{in.process_id} ^ wall_ns;
  std::array<std::uint64_t, 10> x{};
  x[0] = mix(seed);
  for (std::size_t i = 1; i < x.size(); ++i) x[i] = mix(x[i - 1] ^ in.counter);

  // Six bytes hold the milliseconds, highest byte first, so text order follows time order. With 2
  // s and 5,000,000 ns, ms is 2005 (0x7D5) and the text starts "00000000-07d5".
  const std::uint64_t ms = in.seconds * 1000 + in.nanoseconds / 1'000'000;
  std::array<std::uint8_t, 16> bytes{};
  for (int i = 0; i < 6; ++i) bytes[i] = static_cast<std::uint8_t>(ms >> (8 * (5 - i)));
  bytes[6] = static_cast<std::uint8_t>(0x70 | (x[0] & 0x0F));
  bytes[7] = static_cast<std::uint8_t>(x[1]);
  // The mask leaves six mixed bits below the fixed top bits 10, giving 0x80 to 0xBF.
  bytes[8] = static_cast<std::uint8_t>(0x80 | (x[2] & 0x3F));
  for (std::size_t i = 9; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(x[i - 6]);

  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

std::uint64_t take_session_id_counter() {
  return session_id_counter.fetch_add(1);
}

void split_wall_time(std::int64_t wall_ns, SessionIdInputs& inputs) {
  // Clamped before the split, since a negative quotient would become a huge unsigned number.
  if (wall_ns < 0) wall_ns = 0;
  inputs.seconds = static_cast<std::uint64_t>(wall_ns / 1'000'000'000);
  inputs.nanoseconds = static_cast<std::uint32_t>(wall_ns % 1'000'000'000);
}

}  // namespace vornai_vizez_desktop::meeting_bot
