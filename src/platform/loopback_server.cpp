/*
 * Opens an IPv4 loopback listener, takes connections from it one per call and moves bytes over
 * them under time limits. The listener is non-blocking, so a caller can poll it, while accepted
 * sockets block and get their limit from a socket option that each read or write sets first.
 * Failures come back as enums or a bool, sorted by errno.
 */
#include "platform/loopback_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>

namespace vornai_vizez_desktop::platform {
namespace {

bool set_timeout(int connection, int option, std::chrono::milliseconds timeout) {
  // Zero and negative timeouts become 1 ms. 1500 ms splits into 1 s and 500000 us, which keeps
  // tv_usec below a million.
  auto wait = std::max(timeout, std::chrono::milliseconds(1));
  timeval value{};
  value.tv_sec = static_cast<time_t>(wait.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((wait.count() % 1000) * 1000);
  return ::setsockopt(connection, SOL_SOCKET, option, &value, sizeof value) == 0;
}

}  // namespace

std::expected<UniqueFd, ListenFailure> listen_on_loopback(std::uint16_t port, int backlog) {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return std::unexpected(ListenFailure::bind);
  int on = 1;
  // Set before bind, which is the call that consults it.
  if (::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0) {
    return std::unexpected(ListenFailure::bind);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
      ::listen(listener.get(), backlog) < 0) {
    return std::unexpected(ListenFailure::bind);
  }
  // The current flags are read first so that O_NONBLOCK is added to them rather than replacing
  // them.
  int flags = ::fcntl(listener.get(), F_GETFL);
  if (flags < 0 || ::fcntl(listener.get(), F_SETFL, flags | O_NONBLOCK) < 0) {
    return std::unexpected(ListenFailure::nonblocking);
  }
  return listener;
}

AcceptOutcome classify_accept_error(int error) {
  if (error == EAGAIN || error == EWOULDBLOCK) return AcceptOutcome::none_waiting;
  // Linux reports a new connection's pending network errors through accept (ECONNABORTED, EPROTO, ENETDOWN, ...)
  // and shortages of descriptors or memory; none says anything about the listener, so only its own faults end it.
  switch (error) {
    case EBADF:
    case EINVAL:
    case ENOTSOCK:
    case EFAULT:
      return AcceptOutcome::listener_lost;
    default:
      return AcceptOutcome::passing;
  }
}

AcceptedConnection accept_connection(int listener) {
  sockaddr_in peer{};
  socklen_t peer_size = sizeof peer;
  // Linux does not pass the listener's O_NONBLOCK on to the accepted socket, so leaving out
  // SOCK_NONBLOCK makes it blocking.
  int accepted = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peer_size, SOCK_CLOEXEC);
  AcceptedConnection result;
  if (accepted < 0) {
    result.outcome = classify_accept_error(errno);
    return result;
  }
  result.outcome = AcceptOutcome::connection;
  result.connection = UniqueFd(accepted);
  result.peer_is_loopback = peer.sin_family == AF_INET && (ntohl(peer.sin_addr.s_addr) >> 24) == 127;
  return result;
}

StreamRead read_with_timeout(int connection, std::span<char> into, std::chrono::milliseconds timeout) {
  if (!set_timeout(connection, SO_RCVTIMEO, timeout)) return {StreamReadKind::failed, 0};
  for (;;) {
    auto got = ::recv(connection, into.data(), into.size(), 0);
    if (got > 0) return {StreamReadKind::data, static_cast<std::size_t>(got)};
    // The peer closed its sending side. `into` must not be empty, since a zero-length recv can
    // return 0 too.
    if (got == 0) return {StreamReadKind::ended, 0};
    if (errno == EINTR) continue;
    // On a blocking socket this is how an expired SO_RCVTIMEO shows.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {StreamReadKind::timed_out, 0};
    return {StreamReadKind::failed, 0};
  }
}

bool write_with_timeout(int connection, std::string_view bytes, std::chrono::milliseconds timeout) {
  if (!set_timeout(connection, SO_SNDTIMEO, timeout)) return false;
  while (!bytes.empty()) {
    auto sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A send may take only part: 4 of 10 bytes leaves 6 for the next round, which gets the full
    // timeout again. So the whole call can outlast `timeout`, and a false result may follow a
    // partial write.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace vornai_vizez_desktop::platform
