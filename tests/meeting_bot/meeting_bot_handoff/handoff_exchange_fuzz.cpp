// Any bytes as one connection: the first byte picks the read piece size and a stall, the rest is the request.
// The exchange never faults, answers at most once with a status the endpoint knows, and keeps the record whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>

#include "meeting_bot/meeting_bot_handoff/handoff_exchange.hpp"

namespace {

using namespace vornai_vizez_desktop;
using namespace std::chrono_literals;

// Moves only by what the peer spends.
class StepClock {
 public:
  // Time stands still except when the peer's read advances it, so the same input gives the same
  // run each time.
  meeting_bot::HandoffInstant now() const { return now_; }
  void advance(std::chrono::steady_clock::duration duration) { now_ += duration; }

 private:
  meeting_bot::HandoffInstant now_{};
};

class FuzzPeer final : public meeting_bot::HandoffConnection {
 public:
  FuzzPeer(StepClock& clock, std::string_view bytes, std::size_t piece, std::chrono::milliseconds gap)
      : clock_(clock), rest_(bytes), piece_(piece), gap_(gap) {}
  meeting_bot::HandoffRead read(std::span<char> into, std::chrono::milliseconds timeout) override {
    // A gap longer than the wait uses up the whole wait and delivers nothing. With 40 ms gaps and
    // 750 ms per exchange, 18 reads spend 720 ms and the next, offered 30 ms, times out.
    if (gap_ > timeout) {
      clock_.advance(timeout);
      return {meeting_bot::HandoffReadKind::timed_out, 0};
    }
    clock_.advance(gap_);
    if (rest_.empty()) return {meeting_bot::HandoffReadKind::ended, 0};
    auto count = std::min({into.size(), rest_.size(), piece_});
    std::memcpy(into.data(), rest_.data(), count);
    rest_.remove_prefix(count);
    return {meeting_bot::HandoffReadKind::data, count};
  }
  void write(std::string_view bytes) override {
    // Counted rather than only stored, so that a second answer is noticed.
    ++writes;
    written = bytes;
  }
  int writes = 0;
  std::string written;

 private:
  StepClock& clock_;
  std::string_view rest_;
  std::size_t piece_;
  std::chrono::milliseconds gap_;
};

constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::set<int> statuses = {200, 202, 204, 400, 401, 403, 405, 409, 410, 413, 415, 422};
  StepClock clock;
  context::ServiceSettings settings;
  settings.web_site_origin = "https://web.vornai.localhost";
  settings.cloud_web_origin = "https://app.vornai.localhost";
  meeting_bot::HandoffShared shared;
  // The handoff is open under a fixed token, so an input that carries it can get past the token
  // check and change the record.
  shared.record.token.emplace();
  std::copy(kToken.begin(), kToken.end(), shared.record.token->begin());
  shared.record.deadline = clock.now() + meeting_bot::kHandoffLifetime;
  // The low six bits give pieces of 1 to 1,072 bytes, and the top two bits, when both are set, a
  // 40 ms gap. For 0xC1 that is 1 + 1 * 17 = 18 bytes with the gap. The added 1 keeps the piece
  // above zero, without which reads would make no progress.
  const std::size_t piece = 1 + data[0] % 64 * 17;
  const auto gap = std::chrono::milliseconds(data[0] >> 6 == 3 ? 40 : 0);
  std::string_view request(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The same bytes go in twice against one record, so a request accepted in the first round meets
  // the retry path in the second. The clock runs on between the rounds.
  for (int round = 0; round < 2; ++round) {
    FuzzPeer peer(clock, request, piece, gap);
    meeting_bot::handle_handoff_connection(peer, shared, settings, [&clock] { return clock.now(); });
    if (peer.writes > 1) std::abort();
    if (peer.writes == 1) {
      // Twelve characters are the prefix plus three digits, which makes the substr below valid.
      // Text that is not a number turns into 0, which is not in the set.
      if (!peer.written.starts_with("HTTP/1.1 ") || peer.written.size() < 12) std::abort();
      if (!statuses.contains(std::atoi(peer.written.substr(9, 3).c_str()))) std::abort();
    }
    // The reverse is allowed: accepted stays set after the draft has been taken.
    if (shared.record.pending.has_value() && !shared.record.accepted) std::abort();
  }
  return 0;
}
