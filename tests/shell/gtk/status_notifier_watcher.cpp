// A tray host's watcher as a process of its own, for tests of the real program under the desktop harness: it owns
// the watcher's name on the session bus and prints each item that registers, one bus name a line, until SIGTERM.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "support/status_notifier_watcher.hpp"

namespace {
volatile sig_atomic_t stop_requested = 0;
}

int main() {
  ::signal(SIGTERM, [](int) { stop_requested = 1; });
  vornai_vizez_desktop::shell::FakeWatcher watcher;
  std::printf("watching\n");
  std::fflush(stdout);
  std::size_t printed = 0;
  while (stop_requested == 0) {
    auto items = watcher.items();
    for (; printed < items.size(); ++printed) std::printf("%s\n", items[printed].c_str());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}
