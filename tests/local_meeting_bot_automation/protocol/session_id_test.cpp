/*
 * A session id is read from text by dropping hyphens wherever they stand and requiring exactly 32
 * ASCII hex digits of either case. Any other character, or a digit too few or too many, gives no
 * value. One table holds both outcomes, with an empty optional marking the refused texts.
 */
#include "local_meeting_bot_automation/protocol/session_id.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

// The upper half must become 128 bits wide before the shift, since shifting a 64-bit value by 64
// is undefined.
constexpr SessionIdU128 kCanonical = (SessionIdU128{0x0190a1b2c3d47e5fULL} << 64) | 0x8a9b0c1d2e3f4a5bULL;

TEST(SessionIdText, ReadsExactly32HexDigitsWhereverHyphensStand) {
  struct Case {
    std::string text;
    std::optional<SessionIdU128> id;
  };
  const std::vector<Case> cases = {
      {"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b", kCanonical},
      {"0190-a1b2c3d47e5f8a9b0c1d2e3f4a5b", kCanonical},
      {"0190A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B", kCanonical},
      {"0190a1b2c3d47e5f8a9b0c1d2e3f4a5b", kCanonical},
      {"--0190a1b2c3d47e5f8a9b0c1d2e3f4a5b--", kCanonical},
      {"ffffffff-ffff-ffff-ffff-ffffffffffff", ~SessionIdU128{0}},
      {"00000000-0000-0000-0000-000000000000", SessionIdU128{0}},
      {"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5", std::nullopt},    // 31 digits
      {"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b0", std::nullopt},  // 33 digits
      {"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5g", std::nullopt},
      {"0190a1b2 c3d4-7e5f-8a9b-0c1d2e3f4a5b", std::nullopt},
      {"{0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b}", std::nullopt},
      {"0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5\xef\xbc\xa2", std::nullopt},  // a full-width "B"
      {"", std::nullopt},
      {"--------------------------------", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The generation is not part of the text; it is passed in and must come back unchanged beside
    // the id.
    auto parsed = parse_session_id_u128(c.text, 42);
    ASSERT_EQ(parsed.has_value(), c.id.has_value());
    if (parsed) {
      EXPECT_TRUE(parsed->session_id == *c.id);
      EXPECT_EQ(parsed->generation, 42u);
    }
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
