/*
 * Tests that SHA-256 results print as 64 lower-case hex digits and that text is read back only in
 * that same form.
 */
#include "platform/sha256.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vornai_vizez_desktop::platform {
namespace {

constexpr std::string_view kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Sha256, DigestsReadAsLowerCaseDigitsAndOnlyThoseAreTakenAsText) {
  Sha256 digest;
  digest.update("abc");
  EXPECT_EQ(digest.finish().text(), kAbc);
  // finish() also starts the digest over: with no update in between, this is the digest of no
  // bytes, not that of "abc" again.
  EXPECT_EQ(digest.finish_hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex(), Sha256().finish());

  struct Case {
    std::string text;
    bool taken;
  };
  // Dropping one digit and adding "g" keeps the length at 64, so that row tests the digit check
  // alone.
  const std::vector<Case> cases = {
      {std::string(kAbc), true},
      {"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", false},
      {std::string(kAbc.substr(1)), false},
      {std::string(kAbc) + "0", false},
      {std::string(kAbc.substr(1)) + "g", false},
      {"", false},
  };
  for (const auto& c : cases) {
    auto hex = Sha256Hex::from_text(c.text);
    EXPECT_EQ(hex ? std::string(hex->text()) : "refused", c.taken ? c.text : "refused") << c.text;
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::platform
