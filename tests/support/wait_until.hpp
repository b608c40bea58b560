#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace vornai_vizez_desktop::test_support {

// Polls `done` every 2 ms until it holds or `limit` has passed; whether it held.
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace vornai_vizez_desktop::test_support
