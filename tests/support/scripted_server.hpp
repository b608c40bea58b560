#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vornai_vizez_desktop::test_support {

// A loopback peer for one connection on an ephemeral port: reads the request head, then plays its steps (send
// bytes, or pause) and closes. With `accept_connection` false it only listens, so a connect succeeds at the
// kernel but nothing is ever read or answered.
class ScriptedServer {
 public:
  struct Step {
    std::string send;
    std::chrono::milliseconds pause{0};
  };

  explicit ScriptedServer(std::vector<Step> steps, bool accept_connection = true) : steps_(std::move(steps)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0) {
      throw std::runtime_error("scripted server cannot listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (accept_connection) thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedServer() {
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }

  std::uint16_t port() const { return port_; }
  // The request head as received; read only after the exchange has ended.
  const std::string& request() const { return request_; }

 private:
  void serve() {
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) return;
    char buffer[1024];
    while (request_.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request_.append(buffer, static_cast<std::size_t>(n));
    }
    for (const auto& step : steps_) {
      if (!step.send.empty()) ::send(connection, step.send.data(), step.send.size(), MSG_NOSIGNAL);
      if (step.pause.count() > 0) std::this_thread::sleep_for(step.pause);
    }
    ::close(connection);
  }

  std::vector<Step> steps_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::string request_;
  std::thread thread_;
};

}  // namespace vornai_vizez_desktop::test_support
