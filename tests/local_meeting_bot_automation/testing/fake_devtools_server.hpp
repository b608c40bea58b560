#pragma once

// An in-process DevTools server for the client's tests: a WebSocket on 127.0.0.1 (a port of the system's choosing)
// that accepts one connection at a time and hands it to the test's script, which reads the client's commands and
// answers, with events, as a browser would. Usage:
//   FakeDevtoolsServer server([](FakeDevtoolsPeer& peer) { answer_setup(peer); ... });
//   auto connection = connect_devtools(server.endpoint(), settings, provider, url, clock);
// Every command the client sent is in `server.received()`, the handshake's headers in `server.handshake()`.

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vornai_vizez_desktop::local_meeting_bot_automation::testing {

namespace fake_devtools {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
}  // namespace fake_devtools

inline constexpr const char* kFakeTargetId = "BOT-TARGET";
inline constexpr const char* kFakeSessionId = "BOT-SESSION";

class FakeDevtoolsServer;

// The server's side of one connection, for the script.
class FakeDevtoolsPeer {
 public:
  FakeDevtoolsPeer(fake_devtools::websocket::stream<fake_devtools::tcp::socket>& socket,
                   std::function<void(const nlohmann::json&)> record)
      : socket_(socket), record_(std::move(record)) {}

  // The client's next message; nothing once the connection ended.
  std::optional<nlohmann::json> read() {
    fake_devtools::beast::flat_buffer buffer;
    boost::system::error_code error;
    socket_.read(buffer, error);
    if (error) return std::nullopt;
    auto message = nlohmann::json::parse(fake_devtools::beast::buffers_to_string(buffer.data()), nullptr, false);
    record_(message);
    return message;
  }
  bool send(const nlohmann::json& message) { return send_text(message.dump()); }
  bool send_text(const std::string& text) {
    boost::system::error_code error;
    socket_.text(true);
    socket_.write(fake_devtools::asio::buffer(text), error);
    return !error;
  }
  bool send_binary(const std::string& bytes) {
    boost::system::error_code error;
    socket_.binary(true);
    socket_.write(fake_devtools::asio::buffer(bytes), error);
    return !error;
  }
  bool answer(const nlohmann::json& command, nlohmann::json result = nlohmann::json::object()) {
    return send({{"id", command.at("id")}, {"result", std::move(result)}});
  }
  bool event(const std::string& method, nlohmann::json params, std::optional<std::string> session = std::nullopt) {
    nlohmann::json message = {{"method", method}, {"params", std::move(params)}};
    if (session) message["sessionId"] = *session;
    return send(message);
  }

 private:
  fake_devtools::websocket::stream<fake_devtools::tcp::socket>& socket_;
  std::function<void(const nlohmann::json&)> record_;
};

// The client's setup calls, before any command of a test.
inline constexpr std::size_t kSetupCallCount = 6;

// Answers the setup commands as a browser does; `before_answer` may send events before a command's answer.
inline bool answer_setup(FakeDevtoolsPeer& peer,
                         const std::function<void(FakeDevtoolsPeer&, const nlohmann::json&)>& before_answer = {}) {
  for (std::size_t i = 0; i < kSetupCallCount; ++i) {
    auto command = peer.read();
    if (!command) return false;
    // Replies to the client's reactions are not setup commands.
    while (command->value("method", "") == "Target.closeTarget") {
      peer.answer(*command);
      command = peer.read();
      if (!command) return false;
    }
    if (before_answer) before_answer(peer, *command);
    std::string method = command->value("method", "");
    nlohmann::json result = nlohmann::json::object();
    if (method == "Target.createTarget") result = {{"targetId", kFakeTargetId}};
    if (method == "Target.attachToTarget") result = {{"sessionId", kFakeSessionId}};
    if (!peer.answer(*command, result)) return false;
  }
  return true;
}

// A browser after its setup: every further command goes to `on_command` until the client closes.
inline std::function<void(FakeDevtoolsPeer&)> after_setup(
    std::function<void(FakeDevtoolsPeer&, const nlohmann::json&)> on_command) {
  return [on_command = std::move(on_command)](FakeDevtoolsPeer& peer) {
    if (!answer_setup(peer)) return;
    while (auto command = peer.read()) on_command(peer, *command);
  };
}

// A browser that only answers the setup, then reads until the client closes.
inline void setup_only(FakeDevtoolsPeer& peer) {
  if (!answer_setup(peer)) return;
  while (peer.read()) {
  }
}

class FakeDevtoolsServer {
 public:
  using Script = std::function<void(FakeDevtoolsPeer&)>;

  explicit FakeDevtoolsServer(Script script)
      : script_(std::move(script)), acceptor_(io_, {fake_devtools::asio::ip::address_v4::loopback(), 0}) {
    acceptor_.non_blocking(true);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeDevtoolsServer() {
    stopping_ = true;
    thread_.join();
  }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  std::string endpoint() const { return "ws://127.0.0.1:" + std::to_string(port()) + "/devtools/browser/fake-id"; }
  int connections() const { return connections_; }
  std::vector<nlohmann::json> received() const {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // Commands the client sent with this method, in order.
  std::vector<nlohmann::json> received(const std::string& method) const {
    std::vector<nlohmann::json> found;
    for (auto& message : received())
      if (message.value("method", "") == method) found.push_back(message);
    return found;
  }
  // Waits (at most 5 s) until every accepted connection's script has ended: after the client closed, every
  // message it sent has been read by then.
  bool wait_until_scripts_end() const {
    for (int i = 0; i < 1000 && finished_ < connections_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return finished_ == connections_;
  }
  std::map<std::string, std::string> handshake() const {
    std::lock_guard lock(mutex_);
    return handshake_;
  }

 private:
  void serve() {
    using namespace fake_devtools;
    while (!stopping_) {
      tcp::socket socket(io_);
      boost::system::error_code error;
      acceptor_.accept(socket, error);
      if (error) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      ++connections_;
      socket.non_blocking(false);
      beast::flat_buffer buffer;
      beast::http::request<beast::http::string_body> request;
      beast::http::read(socket, buffer, request, error);
      if (error) {
        ++finished_;
        continue;
      }
      {
        std::lock_guard lock(mutex_);
        handshake_.clear();
        for (auto& field : request) handshake_[std::string(field.name_string())] = std::string(field.value());
        handshake_[":target"] = std::string(request.target());
      }
      websocket::stream<tcp::socket> ws(std::move(socket));
      ws.read_message_max(64u << 20);
      ws.accept(request, error);
      if (error) {
        ++finished_;
        continue;
      }
      FakeDevtoolsPeer peer(ws, [this](const nlohmann::json& message) {
        std::lock_guard lock(mutex_);
        received_.push_back(message);
      });
      script_(peer);
      ++finished_;
      beast::get_lowest_layer(ws).shutdown(tcp::socket::shutdown_both, error);
      beast::get_lowest_layer(ws).close(error);
    }
  }

  Script script_;
  fake_devtools::asio::io_context io_;
  fake_devtools::tcp::acceptor acceptor_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> finished_{0};
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> received_;
  std::map<std::string, std::string> handshake_;
};

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation::testing
