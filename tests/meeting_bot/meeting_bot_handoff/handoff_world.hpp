#pragma once

// A scripted peer for the handoff exchange on the manual clock, and a request builder.

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

#include "context/service_settings.hpp"
#include "meeting_bot/meeting_bot_handoff/handoff_exchange.hpp"
#include "meeting_bot/meeting_bot_handoff/meeting_bot_handoff.hpp"
#include "platform/testing/manual_clock.hpp"

namespace vornai_vizez_desktop::meeting_bot::testing {

using namespace std::chrono_literals;

inline constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";
inline constexpr std::string_view kWebOrigin = "https://web.vornai.localhost";
inline constexpr std::string_view kAppOrigin = "https://app.vornai.localhost";
inline constexpr std::string_view kValidBody =
    R"({"schemaVersion":1,"requestId":"0190A5E0-1234-7abc-8def-0123456789ab","service":"google_meet",)"
    R"("meetingUrl":"https://meet.google.com/abc-defg-hij"})";

inline context::ServiceSettings handoff_settings() {
  context::ServiceSettings settings;
  settings.web_site_origin = std::string(kWebOrigin);
  settings.cloud_web_origin = std::string(kAppOrigin);
  return settings;
}

// What the peer does next: bytes after a delay, silence, a read error, the end of its input, or a wait that the
// system ends `delay` before its timeout with nothing read.
struct PeerStep {
  enum class Kind { bytes, silence, failure, end, early_timeout };
  Kind kind = Kind::bytes;
  std::chrono::milliseconds delay{0};
  std::string bytes;
};

inline PeerStep send(std::string bytes, std::chrono::milliseconds delay = 0ms) {
  return {PeerStep::Kind::bytes, delay, std::move(bytes)};
}

inline PeerStep silence() { return {PeerStep::Kind::silence, 0ms, {}}; }
inline PeerStep read_failure() { return {PeerStep::Kind::failure, 0ms, {}}; }
inline PeerStep end_of_input() { return {PeerStep::Kind::end, 0ms, {}}; }
inline PeerStep early_timeout(std::chrono::milliseconds early) { return {PeerStep::Kind::early_timeout, early, {}}; }

// Bytes arrive as the script says; a read waits on the manual clock up to its timeout.
class ScriptedPeer final : public HandoffConnection {
 public:
  ScriptedPeer(platform::ManualClock& clock, std::deque<PeerStep> steps) : clock_(clock), steps_(std::move(steps)) {}

  HandoffRead read(std::span<char> into, std::chrono::milliseconds timeout) override {
    ++reads;
    timeouts.push_back(timeout);
    if (steps_.empty() || steps_.front().kind == PeerStep::Kind::silence) {
      clock_.advance(timeout);
      return {HandoffReadKind::timed_out, 0};
    }
    auto& step = steps_.front();
    if (step.kind == PeerStep::Kind::failure) return {HandoffReadKind::failed, 0};
    if (step.kind == PeerStep::Kind::end) return {HandoffReadKind::ended, 0};
    if (step.kind == PeerStep::Kind::early_timeout) {
      clock_.advance(timeout - std::min(step.delay, timeout));
      steps_.pop_front();
      return {HandoffReadKind::timed_out, 0};
    }
    if (step.delay > timeout) {
      clock_.advance(timeout);
      step.delay -= timeout;
      return {HandoffReadKind::timed_out, 0};
    }
    clock_.advance(step.delay);
    step.delay = 0ms;
    auto count = std::min(into.size(), step.bytes.size());
    std::memcpy(into.data(), step.bytes.data(), count);
    step.bytes.erase(0, count);
    if (step.bytes.empty()) steps_.pop_front();
    return {HandoffReadKind::data, count};
  }
  void write(std::string_view bytes) override {
    ++writes;
    written += bytes;
  }

  std::string written;
  int writes = 0;
  int reads = 0;
  std::vector<std::chrono::milliseconds> timeouts;

 private:
  platform::ManualClock& clock_;
  std::deque<PeerStep> steps_;
};

// A request head with the given lines after the request line.
inline std::string head(std::string_view request_line, std::initializer_list<std::string_view> lines) {
  std::string text(request_line);
  text += "\r\n";
  for (auto line : lines) {
    text += line;
    text += "\r\n";
  }
  return text + "\r\n";
}

// A POST that passes every head check, with `body`, its length and the given Authorization.
inline std::string post(std::string_view body, std::string_view authorization = "",
                        std::string_view origin = kAppOrigin) {
  std::string auth = authorization.empty() ? "Bearer " + std::string(kToken) : std::string(authorization);
  std::string origin_line = "Origin: " + std::string(origin);
  std::string auth_line = "Authorization: " + auth;
  std::string length_line = "Content-Length: " + std::to_string(body.size());
  return head("POST /v1/meeting-bot/handoff HTTP/1.1",
              {"Host: 127.0.0.1:18765", origin_line, auth_line, "Content-Type: application/json", length_line}) +
         std::string(body);
}

// Accepts what the test queues. An empty queue waits a little real time before it reports no connection, so the
// listener's pauses on the auto-advancing clock do not race the handoff to its expiry.
class ScriptedNetwork {
 public:
  struct Arrival {
    platform::AcceptOutcome outcome = platform::AcceptOutcome::connection;
    bool loopback = true;
    std::shared_ptr<ScriptedPeer> peer;
  };

  HandoffNetwork network() {
    HandoffNetwork network;
    network.random = [this](std::span<std::byte> bytes) -> Result<void> {
      if (random_fails) return fail("random_unavailable:5");
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::byte(0xa0 + i);
      return {};
    };
    network.listen = [this]() -> std::expected<platform::UniqueFd, platform::ListenFailure> {
      if (listen_failure) return std::unexpected(*listen_failure);
      return platform::UniqueFd();
    };
    network.accept = [this](int) { return next(); };
    network.connection = [this](platform::UniqueFd) -> std::unique_ptr<HandoffConnection> {
      std::lock_guard lock(mutex_);
      return std::make_unique<Forwarding>(*this, std::move(connecting_));
    };
    return network;
  }

  void arrive(Arrival arrival) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(arrival));
    changed_.notify_all();
  }
  // Waits until every queued arrival was taken and each connection's exchange ended.
  bool wait_idle() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return queue_.empty() && open_ == 0; });
  }
  int accepts() {
    std::lock_guard lock(mutex_);
    return accepts_;
  }

  bool random_fails = false;
  std::optional<platform::ListenFailure> listen_failure;
  bool never_wait = false;

 private:
  class Forwarding final : public HandoffConnection {
   public:
    Forwarding(ScriptedNetwork& network, std::shared_ptr<ScriptedPeer> peer) : network_(network), peer_(std::move(peer)) {}
    ~Forwarding() override {
      std::lock_guard lock(network_.mutex_);
      --network_.open_;
      network_.changed_.notify_all();
    }
    HandoffRead read(std::span<char> into, std::chrono::milliseconds timeout) override {
      return peer_->read(into, timeout);
    }
    void write(std::string_view bytes) override { peer_->write(bytes); }

   private:
    ScriptedNetwork& network_;
    std::shared_ptr<ScriptedPeer> peer_;
  };

  platform::AcceptedConnection next() {
    std::unique_lock lock(mutex_);
    ++accepts_;
    if (!never_wait) changed_.wait_for(lock, std::chrono::milliseconds(5), [&] { return !queue_.empty(); });
    platform::AcceptedConnection accepted;
    if (queue_.empty()) return accepted;
    auto arrival = std::move(queue_.front());
    queue_.pop_front();
    accepted.outcome = arrival.outcome;
    accepted.peer_is_loopback = arrival.loopback;
    // Only a loopback peer reaches the exchange (and so the connection factory).
    if (arrival.outcome == platform::AcceptOutcome::connection && arrival.loopback) {
      connecting_ = std::move(arrival.peer);
      ++open_;
    }
    changed_.notify_all();
    return accepted;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Arrival> queue_;
  std::shared_ptr<ScriptedPeer> connecting_;
  int open_ = 0;
  int accepts_ = 0;
};

}  // namespace vornai_vizez_desktop::meeting_bot::testing
