#pragma once

// For tests that bind fixed ports: they must run in a network namespace of their own (tests/support/in-netns.sh).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vornai_vizez_desktop::test_support {

// A fixture that refuses to run outside the namespace in-netns.sh made.
class PrivateNetworkNamespace : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* private_namespace = std::getenv("VORNAI_PRIVATE_NETNS");
    ASSERT_TRUE(private_namespace != nullptr &&
                std::filesystem::read_symlink("/proc/self/ns/net") == private_namespace)
        << "run these tests through tests/support/in-netns.sh";
  }
};

}  // namespace vornai_vizez_desktop::test_support
