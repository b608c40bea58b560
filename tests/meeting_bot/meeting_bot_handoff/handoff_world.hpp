#pragma once

// A scripted peer for the handoff exchange on the manual clock, and a request builder.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>

#include "context/service_settings.hpp"
#include "meeting_bot/meeting_bot_handoff/handoff_exchange.hpp"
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

// What the peer does next: bytes after a delay, silence, a read error or the end of its input.
struct PeerStep {
  enum class Kind { bytes, silence, failure, end };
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

}  // namespace vornai_vizez_desktop::meeting_bot::testing
