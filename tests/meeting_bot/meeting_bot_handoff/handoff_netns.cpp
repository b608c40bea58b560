// Run through tests/support/in-netns.sh: the handoff binds 127.0.0.1:18765 and must not meet another listener.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "meeting_bot/meeting_bot_handoff/handoff_world.hpp"
#include "meeting_bot/meeting_bot_handoff/meeting_bot_handoff.hpp"
#include "platform/clock.hpp"
#include "support/private_netns.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

using namespace testing;
using namespace std::chrono_literals;

class HandoffEndpoint : public test_support::PrivateNetworkNamespace {};

// A connected client socket, or the connect's errno.
std::expected<platform::UniqueFd, int> connect_to_handoff() {
  platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kHandoffPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0) {
    return std::unexpected(errno);
  }
  timeval wait{5, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  return fd;
}

// Everything the server sends until it closes.
std::string read_to_end(int fd) {
  std::string answer;
  char piece[4096];
  for (;;) {
    auto got = ::recv(fd, piece, sizeof piece, 0);
    if (got <= 0) return answer;
    answer.append(piece, static_cast<std::size_t>(got));
  }
}

std::string exchange(std::string_view request) {
  auto fd = connect_to_handoff();
  if (!fd) return "connect failed: " + std::to_string(fd.error());
  (void)::send(fd->get(), request.data(), request.size(), MSG_NOSIGNAL);
  return read_to_end(fd->get());
}

std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

int handoff_threads() {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "meeting-draft-h") ++count;
  }
  return count;
}

// The thread names itself once it runs: wait for the count to settle on `expected`.
bool handoff_threads_become(int expected) {
  for (int i = 0; i < 2000; ++i) {
    if (handoff_threads() == expected) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

int open_descriptors() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                        std::filesystem::directory_iterator()));
}

TEST_F(HandoffEndpoint, ServesADraftOverLoopbackAndClosesWithTheHandoff) {
  MeetingBotHandoff handoff(platform::system_clock());
  auto ticket = handoff.start(handoff_settings());
  ASSERT_TRUE(ticket) << ticket.error().code;
  EXPECT_TRUE(handoff_threads_become(1));
  auto code = "Bearer " + ticket->code;
  EXPECT_EQ(status_line(exchange(post(kValidBody, "Bearer " + std::string(kToken)))), "HTTP/1.1 401 Response");
  auto accepted = exchange(post(kValidBody, code));
  EXPECT_EQ(status_line(accepted), "HTTP/1.1 202 Response");
  EXPECT_TRUE(accepted.ends_with("\r\n\r\n{\"schemaVersion\":1,\"accepted\":true}")) << accepted;
  EXPECT_EQ(status_line(exchange(post(kValidBody, code))), "HTTP/1.1 200 Response");
  EXPECT_TRUE(handoff.status().pending);

  // Silence is cut after 150 ms, a trickle within 750 ms, neither answered.
  for (auto gap : {0ms, 100ms}) {
    auto client = connect_to_handoff();
    ASSERT_TRUE(client);
    auto began = std::chrono::steady_clock::now();
    std::string request = post(kValidBody, code);
    std::string answer;
    if (gap == 0ms) {
      answer = read_to_end(client->get());
    } else {
      for (std::size_t at = 0; at < request.size(); at += 10) {
        if (::send(client->get(), request.data() + at, 10, MSG_NOSIGNAL) < 0) break;
        std::this_thread::sleep_for(gap);
      }
      answer = read_to_end(client->get());
    }
    auto took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(answer, "");
    // Bounds with room for a loaded machine, below what the next limit (750 ms) or the whole trickle would take.
    EXPECT_LT(took, gap == 0ms ? 700ms : 2500ms);
  }

  handoff.stop();
  EXPECT_EQ(handoff_threads(), 0);
  auto refused = connect_to_handoff();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ECONNREFUSED);
}

TEST_F(HandoffEndpoint, AnotherListenerMakesThePortUnavailable) {
  auto other = platform::listen_on_loopback(kHandoffPort, 4);
  ASSERT_TRUE(other);
  MeetingBotHandoff handoff(platform::system_clock());
  auto started = handoff.start(handoff_settings());
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().code, kHandoffPortUnavailable);
  EXPECT_FALSE(handoff.status().enabled);
}

TEST_F(HandoffEndpoint, RestartsRightAfterAServedExchange) {
  MeetingBotHandoff handoff(platform::system_clock());
  std::optional<int> descriptors;
  for (int cycle = 0; cycle < 40; ++cycle) {
    auto ticket = handoff.start(handoff_settings());
    ASSERT_TRUE(ticket) << "cycle " << cycle << ": " << ticket.error().code;
    // The server closes first, so each cycle leaves a TIME_WAIT socket on the port.
    EXPECT_EQ(status_line(exchange(post(kValidBody, "Bearer " + ticket->code))), "HTTP/1.1 202 Response");
    handoff.stop();
    if (!descriptors) descriptors = open_descriptors();
  }
  EXPECT_EQ(open_descriptors(), *descriptors);
  EXPECT_EQ(handoff_threads(), 0);
}

TEST_F(HandoffEndpoint, RefusesConnectionsOnceExpired) {
  // The listener's pauses move this clock on at once: 300 s pass in a moment.
  platform::ManualClock clock(true);
  MeetingBotHandoff handoff(clock);
  ASSERT_TRUE(handoff.start(handoff_settings()));
  // Only the listener's pauses move the clock; no client may connect meanwhile, or it would not pause.
  auto expiry = clock.now() + kHandoffLifetime;
  for (int i = 0; i < 10'000 && clock.now() <= expiry; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(handoff_threads_become(0));
  auto refused = connect_to_handoff();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ECONNREFUSED);
  EXPECT_FALSE(handoff.status().enabled);
}

TEST_F(HandoffEndpoint, ServesQueuedClientsOneAtATimeAndStopsWithinASecond) {
  MeetingBotHandoff handoff(platform::system_clock());
  auto ticket = handoff.start(handoff_settings());
  ASSERT_TRUE(ticket);
  // Three silent clients ahead of a valid POST: each holds the endpoint for its 150 ms.
  std::vector<platform::UniqueFd> silent;
  for (int i = 0; i < 3; ++i) silent.push_back(std::move(*connect_to_handoff()));
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(status_line(exchange(post(kValidBody, "Bearer " + ticket->code))), "HTTP/1.1 202 Response");
  EXPECT_LT(std::chrono::steady_clock::now() - began, 3s + 500ms);

  // A stop while a trickling client holds the exchange waits at most for that exchange.
  auto trickler = connect_to_handoff();
  ASSERT_TRUE(trickler);
  std::jthread trickle([fd = trickler->get()](std::stop_token stop) {
    while (!stop.stop_requested() && ::send(fd, "P", 1, MSG_NOSIGNAL) == 1) std::this_thread::sleep_for(100ms);
  });
  std::this_thread::sleep_for(200ms);
  auto stopping = std::chrono::steady_clock::now();
  handoff.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s);
}

}  // namespace
}  // namespace vornai_vizez_desktop::meeting_bot
