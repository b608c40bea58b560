/*
 * Checks how secrets are handled in memory: comparison that goes by bytes and length, clearing
 * that zeroes the old storage, and a move that empties its source.
 */
#include "platform/secret.hpp"

#include <gtest/gtest.h>

namespace vornai_vizez_desktop::platform {
namespace {

TEST(Secrets, CompareInConstantTimeByValueAndLength) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"token-abc", "token-abc", true}, {"token-abc", "token-abd", false},
      {"token-abc", "token-ab", false}, {"", "", true}, {"", "x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(constant_time_equal(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(Secrets, ClearingZeroesTheWholeBuffer) {
  std::string secret(100, 'S');
  const char* buffer = secret.data();
  // Taken before the clear, so the loop below checks the whole allocation and not just the 100
  // characters that were in use.
  auto capacity = secret.capacity();
  secure_clear(secret);
  EXPECT_TRUE(secret.empty());
  ASSERT_EQ(secret.data(), buffer);  // same allocation, so the bytes below are the secret's old ones
  for (std::size_t i = 0; i < capacity; ++i) ASSERT_EQ(buffer[i], '\0') << i;
}

TEST(Secrets, MovingASecretLeavesNothingBehind) {
  SecretString first(std::string(64, 'k'));
  SecretString second = std::move(first);
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(second.view(), std::string(64, 'k'));
}

}  // namespace
}  // namespace vornai_vizez_desktop::platform
