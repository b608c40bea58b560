/*
 * Answers HTTP requests with pages built by a callback. The constructor binds and listens before
 * it starts the accepting thread, so a client can connect as soon as construction returns. That
 * thread gives each accepted socket to a further thread, which parses one request, calls the
 * handler and writes the reply. Destruction stops accepting first and then waits for the
 * connection threads, so a handler that never returns blocks it.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vornai_vizez_desktop::test_support {

// One HTTP request as a scripted page server saw it.
struct PageRequest {
  std::uint16_t port = 0;
  std::string method;
  std::string target;  // path and query
  std::string path;
  // Keeps the port if the client sent one; empty when the request has no Host header.
  std::string host;
  std::string body;
};

struct PageReply {
  int status = 200;
  std::string content;  // served as HTML
};

// A loopback HTTP server on a fixed port for the scripted pages of real web views: one connection a request, each
// on a thread of its own, every request answered by `handle` (which must lock what it shares). Binds fixed ports,
// so it belongs in a private network namespace.
class PageServer {
 public:
  using Handler = std::function<PageReply(const PageRequest&)>;

  PageServer(std::uint16_t port, Handler handle) : port_(port), handle_(std::move(handle)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0) {
      throw std::runtime_error("page server cannot listen on " + std::to_string(port));
    }
    // Started last, because the thread uses the listening socket and the handler at once.
    accepting_ = std::thread([this] {
      for (;;) {
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) return;
        // Only the accepting thread touches the vector until the destructor has joined it, so it
        // needs no lock.
        connections_.emplace_back([this, connection] {
          answer(connection);
          ::close(connection);
        });
      }
    });
  }
  ~PageServer() {
    ::shutdown(listener_, SHUT_RDWR);
    // The shutdown above makes a blocked accept4 fail, which ends the loop; joining here means no
    // thread is added while the next line walks the vector.
    accepting_.join();
    for (auto& connection : connections_) connection.join();
    ::close(listener_);
  }

 private:
  void answer(int connection) {
    // Each recv waits at most two seconds, so a silent client cannot hold up the destructor's
    // join; on timeout the connection closes without a reply.
    timeval limit{2, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string data;
    char buffer[4096];
    while (data.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    const auto head_end = data.find("\r\n\r\n");
    const std::string head = data.substr(0, head_end);
    // Header names match in any case here, and since lowering keeps the length, offsets found in
    // this copy are valid in `head`.
    std::string lower = head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    PageRequest request;
    request.port = port_;
    std::size_t length = 0;
    if (auto at = lower.find("content-length:"); at != std::string::npos) length = std::stoul(head.substr(at + 15));
    if (auto at = lower.find("\r\nhost:"); at != std::string::npos) {
      // The search starts at + 2 to pass the CRLF before the name; if Host is the last header,
      // find gives npos and substr stops at the end of the head.
      request.host = head.substr(at + 7, head.find("\r\n", at + 2) - at - 7);
      request.host.erase(0, request.host.find_first_not_of(' '));
    }
    // The reads for the head may already have brought in part of the body.
    request.body = data.substr(head_end + 4);
    while (request.body.size() < length) {
      ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      request.body.append(buffer, static_cast<std::size_t>(n));
    }
    request.method = head.substr(0, head.find(' '));
    // For "GET /a?b=1 HTTP/1.1" this is 4, so the target is "/a?b=1" and the path "/a".
    const auto target_start = request.method.size() + 1;
    request.target = head.substr(target_start, head.find(' ', target_start) - target_start);
    request.path = request.target.substr(0, request.target.find('?'));
    const PageReply reply = handle_(request);
    const std::string text = "HTTP/1.1 " + std::to_string(reply.status) + (reply.status == 200 ? " OK" : " Not Found") +
                             "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
                             "Connection: close\r\nContent-Length: " +
                             std::to_string(reply.content.size()) + "\r\n\r\n" + reply.content;
    // MSG_NOSIGNAL turns a client that has already gone into an error result instead of a SIGPIPE
    // that would end the test process.
    [[maybe_unused]] auto sent = ::send(connection, text.data(), text.size(), MSG_NOSIGNAL);
  }

  std::uint16_t port_;
  Handler handle_;
  int listener_ = -1;
  std::thread accepting_;
  std::vector<std::thread> connections_;
};

}  // namespace vornai_vizez_desktop::test_support
