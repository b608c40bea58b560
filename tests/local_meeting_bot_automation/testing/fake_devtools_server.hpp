#pragma once

// An in-process DevTools server for the client's tests: a WebSocket on 127.0.0.1 (a port of the system's choosing)
// that accepts one connection at a time and hands it to the test's script, which reads the client's commands and
// answers, with events, as a browser would. Usage:
//   FakeDevtoolsServer server([](FakeDevtoolsPeer& peer) { answer_setup(peer); ... });
//   auto connection = connect_devtools(server.endpoint(), settings, provider, url, clock);
// Every command the client sent is in `server.received()`, the handshake's headers in `server.handshake()`.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vornai_vizez_desktop::local_meeting_bot_automation::testing {

inline constexpr const char* kFakeTargetId = "BOT-TARGET";
inline constexpr const char* kFakeSessionId = "BOT-SESSION";

class FakeDevtoolsServer;

// The server's side of one connection, for the script.
class FakeDevtoolsPeer {
 public:
  // One accepted WebSocket; its Boost.Beast type stays in fake_devtools_server.cpp, which alone compiles it.
  struct Socket;

  FakeDevtoolsPeer(Socket& socket, std::function<void(const nlohmann::json&)> record)
      : socket_(socket), record_(std::move(record)) {}

  // The client's next message; nothing once the connection ended.
  std::optional<nlohmann::json> read();
  bool send(const nlohmann::json& message) { return send_text(message.dump()); }
  bool send_text(const std::string& text);
  bool send_binary(const std::string& bytes);
  bool answer(const nlohmann::json& command, nlohmann::json result = nlohmann::json::object()) {
    return send({{"id", command.at("id")}, {"result", std::move(result)}});
  }
  bool event(const std::string& method, nlohmann::json params, std::optional<std::string> session = std::nullopt) {
    nlohmann::json message = {{"method", method}, {"params", std::move(params)}};
    if (session) message["sessionId"] = *session;
    return send(message);
  }

 private:
  Socket& socket_;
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

  explicit FakeDevtoolsServer(Script script);
  ~FakeDevtoolsServer();

  std::uint16_t port() const;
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
  struct Listener;
  void serve();

  Script script_;
  std::unique_ptr<Listener> listener_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> finished_{0};
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> received_;
  std::map<std::string, std::string> handshake_;
};

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation::testing
