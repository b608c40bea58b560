#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "context/service_settings.hpp"
#include "meeting_bot/meeting_bot_handoff/handoff_exchange.hpp"
#include "meeting_bot/meeting_bot_handoff/handoff_record.hpp"
#include "platform/clock.hpp"
#include "platform/error.hpp"
#include "platform/loopback_server.hpp"
#include "platform/thread.hpp"

namespace vornai_vizez_desktop::meeting_bot {

inline constexpr std::string_view kHandoffThreadName = "meeting-draft-handoff";
inline constexpr auto kHandoffAcceptPause = std::chrono::milliseconds(25);
inline constexpr int kHandoffBacklog = 16;

// What the handoff asks of the system; the program uses the real ones, tests script them.
struct HandoffNetwork {
  std::function<Result<void>(std::span<std::byte>)> random;
  std::function<std::expected<platform::UniqueFd, platform::ListenFailure>()> listen;
  std::function<platform::AcceptedConnection(int listener)> accept;
  // The accepted socket as the exchange reads and writes it.
  std::function<std::unique_ptr<HandoffConnection>(platform::UniqueFd)> connection;

  static HandoffNetwork system();
};

struct MeetingBotHandoffTicket {
  std::string code;
  std::uint64_t expires_at_ms = 0;
};

struct MeetingBotHandoffStatus {
  bool enabled = false;
  std::optional<std::uint64_t> expires_at_ms;
  bool pending = false;
  bool accepted = false;
};

struct MeetingBotHandoffDraft {
  MeetingBotService service = MeetingBotService::Zoom;
  std::string meeting_url;
};

// The meeting draft handoff: one record shared with the listener thread, and the control lock over that thread.
// Lock order: the control lock, then the record lock; the listener thread takes only the record lock, so start
// and stop can wait for it while holding the control lock.
class MeetingBotHandoff {
 public:
  explicit MeetingBotHandoff(platform::Clock& clock, HandoffNetwork network = HandoffNetwork::system());
  MeetingBotHandoff(const MeetingBotHandoff&) = delete;
  MeetingBotHandoff& operator=(const MeetingBotHandoff&) = delete;
  ~MeetingBotHandoff();

  // Ends any open handoff, then opens a new one for 300 s: "handoff_random_unavailable",
  // "handoff_port_unavailable" or "handoff_unavailable".
  Result<MeetingBotHandoffTicket> start(const context::ServiceSettings& settings);
  // Ends the handoff and waits for its listener (at most the exchange in progress and one pause).
  void stop();
  MeetingBotHandoffStatus status();
  // The pending draft, removed; the handoff stays open and accepted.
  std::optional<MeetingBotHandoffDraft> take();

 private:
  struct Listener {
    std::stop_source stop;
    platform::NamedThread thread;
  };

  // With the control lock held: the record emptied, then the listener woken and joined.
  void clear();
  // Under the record lock: a handoff past its deadline is reset. True while it is open.
  bool open_now(HandoffRecord& record);

  platform::Clock& clock_;
  HandoffNetwork network_;
  std::shared_ptr<HandoffShared> shared_ = std::make_shared<HandoffShared>();
  std::mutex control_;
  std::optional<Listener> listener_;  // guarded by control_
};

// The listener thread's body: serves one connection at a time until the handoff closes, its deadline passes, the
// listener fails or `stop` is requested.
void serve_meeting_draft_handoff(std::shared_ptr<HandoffShared> shared, platform::UniqueFd listener,
                                 const context::ServiceSettings& settings, platform::Clock& clock,
                                 const HandoffNetwork& network, std::stop_token stop);

}  // namespace vornai_vizez_desktop::meeting_bot
