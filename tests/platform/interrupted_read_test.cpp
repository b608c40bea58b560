#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "platform/files.hpp"
#include "platform/unique_fd.hpp"

namespace vornai_vizez_desktop::platform {
namespace {

using namespace std::chrono_literals;

using Read = std::function<std::expected<std::size_t, std::error_code>(int, std::span<std::byte>)>;

// Blocks `read` on an empty pipe and sends the reading thread signals whose handler does not restart system calls,
// for as long as it keeps blocking (at most 300 ms); then one byte arrives.
std::expected<std::size_t, std::error_code> read_under_signals(const Read& read) {
  struct sigaction quiet {};
  quiet.sa_handler = [](int) {};
  sigemptyset(&quiet.sa_mask);
  quiet.sa_flags = 0;
  struct sigaction previous {};
  ::sigaction(SIGUSR1, &quiet, &previous);

  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  std::atomic<bool> done = false;
  std::expected<std::size_t, std::error_code> result = 0;
  std::thread reader([&] {
    std::byte byte{};
    result = read(read_end.get(), std::span(&byte, 1));
    done = true;
  });
  for (auto until = std::chrono::steady_clock::now() + 300ms; !done && std::chrono::steady_clock::now() < until;) {
    ::pthread_kill(reader.native_handle(), SIGUSR1);
    std::this_thread::sleep_for(5ms);
  }
  const std::byte byte{'x'};
  (void)write_all(write_end.get(), std::span(&byte, 1));
  reader.join();
  ::sigaction(SIGUSR1, &previous, nullptr);
  return result;
}

TEST(InterruptedRead, AnUninterruptedReadOutlastsSignalsWhereAPlainOneReportsThem) {
  auto plain = read_under_signals(read_some);
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().value(), EINTR);

  auto repeated = read_under_signals(read_some_uninterrupted);
  ASSERT_TRUE(repeated) << repeated.error().message();
  EXPECT_EQ(*repeated, 1u);
}

}  // namespace
}  // namespace vornai_vizez_desktop::platform
