/*
 * Checks a registry that keeps one shared object per type and hands it back by type. Objects go in
 * through manage; state then gives a reference and ends the process if the type is absent, while
 * try_state gives a null pointer instead.
 */
#include "shell/state_registry.hpp"

#include <gtest/gtest.h>

namespace vornai_vizez_desktop::sidecar {
struct SidecarState {
  int value = 0;
};
}  // namespace vornai_vizez_desktop::sidecar

namespace vornai_vizez_desktop::shell {
namespace {

using sidecar::SidecarState;

struct ApplicationCloseState {};

TEST(StateRegistry, HandsOutTheOneSharedObjectOfEachType) {
  StateRegistry registry;
  auto sidecar = std::make_shared<SidecarState>();
  registry.manage(sidecar);
  EXPECT_EQ(registry.try_state<ApplicationCloseState>(), nullptr);
  registry.manage(std::make_shared<ApplicationCloseState>());

  // The test keeps its own pointer, so a write through the registry shows up there if both share
  // one object.
  registry.state<SidecarState>().value = 7;
  EXPECT_EQ(sidecar->value, 7);
  EXPECT_EQ(registry.try_state<SidecarState>().get(), sidecar.get());
}

using StateRegistryDeathTest = ::testing::Test;

TEST_F(StateRegistryDeathTest, DoubleRegistrationAndEarlyLookupAreFatal) {
  // Threadsafe style runs the death statement in a freshly executed copy of the test program
  // instead of a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        StateRegistry registry;
        registry.manage(std::make_shared<SidecarState>());
        registry.manage(std::make_shared<SidecarState>());
      },
      ::testing::ExitedWithCode(101),
      "^state for type 'vornai_vizez_desktop::sidecar::SidecarState' is already being managed\n$");
  EXPECT_EXIT(
      {
        StateRegistry registry;
        registry.state<SidecarState>();
      },
      ::testing::ExitedWithCode(101), "^state\\(\\) called before manage\\(\\) for vornai_vizez_desktop::sidecar::SidecarState\n$");
}

}  // namespace
}  // namespace vornai_vizez_desktop::shell
