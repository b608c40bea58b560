/*
 * Keeps a meeting draft handoff open for a limited time. start draws a random code, opens a
 * loopback socket, fills the shared record and launches a listener thread. That thread polls for
 * connections and hands each loopback one to handle_handoff_connection with the record, while
 * status and take look at the same record from the caller's side. An empty record means closed, so
 * resetting it ends the handoff for both sides. Expiry is noticed by whichever of them looks next.
 */
#include "meeting_bot/meeting_bot_handoff/meeting_bot_handoff.hpp"

#include <array>

#include "platform/random_bytes.hpp"
#include "platform/secret.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

class SocketConnection final : public HandoffConnection {
 public:
  explicit SocketConnection(platform::UniqueFd socket) : socket_(std::move(socket)) {}

  HandoffRead read(std::span<char> into, std::chrono::milliseconds timeout) override {
    auto got = platform::read_with_timeout(socket_.get(), into, timeout);
    switch (got.kind) {
      case platform::StreamReadKind::data: return {HandoffReadKind::data, got.bytes};
      case platform::StreamReadKind::timed_out: return {HandoffReadKind::timed_out, 0};
      case platform::StreamReadKind::ended: return {HandoffReadKind::ended, 0};
      case platform::StreamReadKind::failed: break;
    }
    return {HandoffReadKind::failed, 0};
  }
  // The result is dropped, so the exchange does not learn whether the peer received the reply.
  void write(std::string_view bytes) override {
    (void)platform::write_with_timeout(socket_.get(), bytes, kHandoffIoTimeout);
  }

 private:
  platform::UniqueFd socket_;
};

}  // namespace

HandoffNetwork HandoffNetwork::system() {
  return {
      platform::fill_random_bytes,
      [] { return platform::listen_on_loopback(kHandoffPort, kHandoffBacklog); },
      platform::accept_connection,
      [](platform::UniqueFd socket) -> std::unique_ptr<HandoffConnection> {
        return std::make_unique<SocketConnection>(std::move(socket));
      },
  };
}

void serve_meeting_draft_handoff(std::shared_ptr<HandoffShared> shared, platform::UniqueFd listener,
                                 const context::ServiceSettings& settings, platform::Clock& clock,
                                 const HandoffNetwork& network, std::stop_token stop) {
  // At 25 ms a pause, an idle listener tries to accept at most about 40 times a second. A false
  // result means the wait was cut short, and the thread ends.
  auto pause = [&] { return clock.sleep_until(clock.now() + kHandoffAcceptPause, stop); };
  const HandoffNow now = [&clock] { return clock.now(); };
  for (;;) {
    {
      // Held for this check only. Keeping it through the accept or the pause would block status
      // and take, and clear could not empty the record.
      std::lock_guard lock(shared->lock);
      if (!shared->record.is_open()) return;
      if (shared->record.has_expired(clock.now())) {
        shared->record.reset();
        return;
      }
    }
    auto accepted = network.accept(listener.get());
    switch (accepted.outcome) {
      case platform::AcceptOutcome::none_waiting:
      case platform::AcceptOutcome::passing:
        // A new connection's own error or a passing shortage must not void the code the user was shown.
        if (!pause()) return;
        continue;
      case platform::AcceptOutcome::listener_lost: {
        // Without this reset, status would go on reporting an open handoff that nobody listens
        // for, until the deadline.
        std::lock_guard lock(shared->lock);
        shared->record.reset();
        return;
      }
      case platform::AcceptOutcome::connection:
        break;
    }
    if (!accepted.peer_is_loopback) {
      // Closed unread, after a pause, so a remote flood cannot keep the loop busy.
      if (!pause()) return;
      continue;
    }
    auto connection = network.connection(std::move(accepted.connection));
    // Runs without the record lock held, as the exchange gets the lock along with the record. The
    // next connection waits until this one is done.
    handle_handoff_connection(*connection, *shared, settings, now);
  }
}

MeetingBotHandoff::MeetingBotHandoff(platform::Clock& clock, HandoffNetwork network)
    : clock_(clock), network_(std::move(network)) {}

MeetingBotHandoff::~MeetingBotHandoff() { stop(); }

void MeetingBotHandoff::clear() {
  {
    // This lock must be released before the join below: the listener thread takes it on each turn,
    // so holding it here would deadlock.
    std::lock_guard lock(shared_->lock);
    shared_->record.reset();
  }
  if (!listener_) return;
  // The empty record alone ends the thread at its next check; the stop spares it the rest of its pause.
  listener_->stop.request_stop();
  // A thread that ended by itself, after expiry for instance, stays in listener_ until now and
  // still has to be joined.
  if (listener_->thread.joinable()) listener_->thread.join();
  listener_.reset();
}

// Lets the commands see an expired handoff as closed even while the listener is busy with a
// connection. At exactly 300 s it is still open.
bool MeetingBotHandoff::open_now(HandoffRecord& record) {
  if (!record.is_open()) return false;
  if (record.has_expired(clock_.now())) {
    record.reset();
    return false;
  }
  return true;
}

Result<MeetingBotHandoffTicket> MeetingBotHandoff::start(const context::ServiceSettings& settings) {
  // Two hexadecimal digits a byte: 16 random bytes make the 32 characters that fill the token.
  std::array<std::byte, kHandoffTokenLength / 2> random{};
  auto filled = network_.random(random);
  MeetingBotHandoffTicket ticket;
  ticket.code = hex_lower(random);
  platform::secure_zero(random.data(), random.size());
  // Comes before clear, so a failure of the random source leaves a handoff that is already open
  // untouched.
  if (!filled) {
    platform::secure_clear(ticket.code);
    return refuse(kHandoffRandomUnavailable);
  }

  std::lock_guard control(control_);
  // The old listener must be joined first, because its thread owns the socket bound to the same
  // port.
  clear();
  auto listener = network_.listen();
  if (!listener) {
    platform::secure_clear(ticket.code);
    return refuse(listener.error() == platform::ListenFailure::bind ? kHandoffPortUnavailable : kHandoffUnavailable);
  }
  auto wall_now = clock_.wall_now_ms();
  // A negative time would turn into a huge unsigned expiry in the conversion below.
  if (wall_now < 0) {
    platform::secure_clear(ticket.code);
    return refuse(kHandoffUnavailable);
  }
  ticket.expires_at_ms = static_cast<std::uint64_t>(wall_now) + kHandoffLifetimeMs;
  {
    // The record is filled before the thread starts, since the thread returns at once when it
    // finds no token.
    std::lock_guard lock(shared_->lock);
    auto& record = shared_->record;
    record.reset();
    record.token.emplace();
    std::copy(ticket.code.begin(), ticket.code.end(), record.token->begin());
    // Expiry is decided by the monotonic clock, so changing the system time does not move it;
    // expires_at_ms is only reported to the caller.
    record.deadline = clock_.now() + kHandoffLifetime;
    record.expires_at_ms = ticket.expires_at_ms;
  }

  Listener started;
  // settings is copied because the thread outlives this call, while clock_ is held by reference
  // and must outlive the join. The shared_ptr makes the closure copyable around a socket that is
  // only moved.
  auto body = [shared = shared_, socket = std::make_shared<platform::UniqueFd>(std::move(*listener)), settings,
               &clock = clock_, network = network_, stop = started.stop.get_token()]() mutable {
    serve_meeting_draft_handoff(std::move(shared), std::move(*socket), settings, clock, network, stop);
  };
  auto thread = platform::NamedThread::start(std::string(kHandoffThreadName), std::move(body));
  if (!thread) {
    std::lock_guard lock(shared_->lock);
    shared_->record.reset();
    platform::secure_clear(ticket.code);
    return refuse(kHandoffUnavailable);
  }
  started.thread = std::move(*thread);
  listener_.emplace(std::move(started));
  return ticket;
}

void MeetingBotHandoff::stop() {
  std::lock_guard control(control_);
  clear();
}

// Takes the record lock alone, so it does not wait for a start or stop that is joining the
// listener.
MeetingBotHandoffStatus MeetingBotHandoff::status() {
  std::lock_guard lock(shared_->lock);
  auto& record = shared_->record;
  if (!open_now(record)) return {};
  return {true, record.expires_at_ms, record.pending.has_value(), record.accepted};
}

std::optional<MeetingBotHandoffDraft> MeetingBotHandoff::take() {
  std::lock_guard lock(shared_->lock);
  auto& record = shared_->record;
  if (!open_now(record) || !record.pending) return std::nullopt;
  // The link is copied out before drop_pending wipes it. A second call finds nothing pending and
  // returns nullopt.
  MeetingBotHandoffDraft draft{record.pending->service, std::string(record.pending->meeting_url)};
  record.drop_pending();
  return draft;
}

}  // namespace vornai_vizez_desktop::meeting_bot
