#include "platform/loopback_client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/secret.hpp"
#include "platform/unique_fd.hpp"

namespace vornai_vizez_desktop::platform {
namespace {

bool connect_within(int fd, const sockaddr_in& address, std::chrono::milliseconds timeout) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (result != 0 && errno != EINPROGRESS) return false;
  if (result != 0) {
    pollfd waiting{fd, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return false;
  }
  return ::fcntl(fd, F_SETFL, flags) == 0;
}

bool set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return ::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value) == 0;
}

}  // namespace

std::expected<void, LoopbackFault> loopback_exchange(std::uint16_t port, std::string_view request,
                                                     std::string& reply, std::size_t read_limit,
                                                     const LoopbackTimeouts& timeouts) {
  const auto give_up = std::chrono::steady_clock::now() + timeouts.overall;
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return std::unexpected(LoopbackFault::ConnectFailed);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!connect_within(fd.get(), address, timeouts.connect)) return std::unexpected(LoopbackFault::ConnectFailed);
  if (!set_timeout(fd.get(), SO_RCVTIMEO, timeouts.read) || !set_timeout(fd.get(), SO_SNDTIMEO, timeouts.write)) {
    return std::unexpected(LoopbackFault::TimeoutSetupFailed);
  }

  std::size_t written = 0;
  while (written < request.size()) {
    ssize_t n = ::send(fd.get(), request.data() + written, request.size() - written, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(LoopbackFault::WriteFailed);
    written += static_cast<std::size_t>(n);
  }

  // One allocation of the whole limit up front, so the wipe afterwards covers every byte that ever arrived.
  reply.clear();
  reply.reserve(read_limit);
  char chunk[4096];
  while (reply.size() < read_limit) {
    std::size_t want = std::min(sizeof chunk, read_limit - reply.size());
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
    pollfd readable{fd.get(), POLLIN, 0};
    int ready = left.count() > 0 ? ::poll(&readable, 1, static_cast<int>(std::min(left, timeouts.read).count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) errno = ETIMEDOUT;
    ssize_t n = ready > 0 ? ::recv(fd.get(), chunk, want, 0) : -1;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      bool timed_out = errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT;
      secure_zero(chunk, sizeof chunk);
      return std::unexpected(reply.empty() && timed_out ? LoopbackFault::ReadTimedOutEarly : LoopbackFault::ReadFailed);
    }
    if (n == 0) break;
    reply.append(chunk, static_cast<std::size_t>(n));
  }
  secure_zero(chunk, sizeof chunk);
  return {};
}

}  // namespace vornai_vizez_desktop::platform
