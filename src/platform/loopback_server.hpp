#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace vornai_vizez_desktop::platform {

enum class ListenFailure {
  bind,         // the port cannot be bound or listened on (another program holds it, ...)
  nonblocking,  // the listener cannot be put in non-blocking mode
};

// A non-blocking TCP listener on 127.0.0.1:`port` with a real backlog: with a backlog of 1 a queued client's SYN
// is dropped and it waits a second to retry. SO_REUSEADDR (never SO_REUSEPORT) lets a new listener bind while the
// connections of the previous one sit in TIME_WAIT (this server closes first); a live listener still refuses it.
std::expected<UniqueFd, ListenFailure> listen_on_loopback(std::uint16_t port, int backlog);

enum class AcceptOutcome {
  connection,     // `connection` holds a blocking socket
  none_waiting,   // would block
  passing,        // a new connection's own pending error or a transient shortage; the listener is fine
  listener_lost,  // the listener itself is unusable (EBADF, EINVAL, ENOTSOCK, EFAULT)
};

struct AcceptedConnection {
  AcceptOutcome outcome = AcceptOutcome::none_waiting;
  UniqueFd connection;
  bool peer_is_loopback = false;  // the peer's address is in 127.0.0.0/8
};

// One accept4(SOCK_CLOEXEC) on a non-blocking listener; the accepted socket is blocking.
AcceptedConnection accept_connection(int listener);
// How an accept error is taken; public so the classification can be checked against each errno.
AcceptOutcome classify_accept_error(int error);

enum class StreamReadKind { data, timed_out, failed, ended };

struct StreamRead {
  StreamReadKind kind = StreamReadKind::failed;
  std::size_t bytes = 0;
};

// One recv on a blocking socket that waits at most `timeout` (at least 1 ms: SO_RCVTIMEO of 0 waits forever).
// An interrupted read is retried with the same timeout.
StreamRead read_with_timeout(int connection, std::span<char> into, std::chrono::milliseconds timeout);

// Sends all of `bytes` with MSG_NOSIGNAL, each send waiting at most `timeout`, retrying interrupted sends. False
// when the peer is gone or a send timed out.
bool write_with_timeout(int connection, std::string_view bytes, std::chrono::milliseconds timeout);

}  // namespace vornai_vizez_desktop::platform
