#include "platform/loopback_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/secret.hpp"
#include "platform/unique_fd.hpp"

namespace vornai_vizez_desktop::platform {
namespace {

// The socket stays non-blocking from its creation, and every wait is a poll bounded by its own time-out: the
// readiness loop makes one exchange every 50 ms, and the descriptor flags and socket time-outs cost five system
// calls of the pass each time.
enum class Wait { Ready, TimedOut, Failed };

Wait wait_for(int fd, short events, std::chrono::milliseconds timeout, short* returned = nullptr) {
  pollfd waiting{fd, events, 0};
  int ready;
  do {
    ready = ::poll(&waiting, 1, static_cast<int>(std::max(timeout, std::chrono::milliseconds(0)).count()));
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return Wait::Failed;
  if (returned != nullptr) *returned = waiting.revents;
  return ready == 0 ? Wait::TimedOut : Wait::Ready;
}

enum class Connect { Made, Pending, Failed };

Connect start_connect(int fd, const sockaddr_in& address) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return Connect::Made;
  return errno == EINPROGRESS ? Connect::Pending : Connect::Failed;
}

bool finish_connect(int fd, std::chrono::milliseconds timeout) {
  short returned = 0;
  if (wait_for(fd, POLLOUT, timeout, &returned) != Wait::Ready) return false;
  // Linux marks a failed connect with POLLERR or POLLHUP beside POLLOUT; writable alone is an established
  // connection, so only a doubtful answer costs the error query.
  if (returned == POLLOUT) return true;
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// A loopback handshake is done by the time connect has returned, though a non-blocking connect still answers
// EINPROGRESS: the request's first send is tried at once, and only one that finds the connection not yet made
// waits for it. An error of that send is the connection's own (refused, reset), so it counts as the connect's.
// Gives the bytes that send took, or nothing when the connection failed.
std::optional<std::size_t> connect_and_send_first(int fd, const sockaddr_in& address, std::string_view request,
                                                  std::chrono::milliseconds timeout) {
  switch (start_connect(fd, address)) {
    case Connect::Made: return 0;
    case Connect::Failed: return std::nullopt;
    case Connect::Pending: break;
  }
  while (!request.empty()) {
    ssize_t n = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return std::nullopt;
  }
  if (!finish_connect(fd, timeout)) return std::nullopt;
  return 0;
}

// A write that cannot go on for `timeout` fails, as a blocking write with that send time-out would.
bool write_all(int fd, std::string_view request, std::chrono::milliseconds timeout) {
  std::size_t written = 0;
  while (written < request.size()) {
    ssize_t n = ::send(fd, request.data() + written, request.size() - written, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (wait_for(fd, POLLOUT, timeout) != Wait::Ready) return false;
      continue;
    }
    if (n <= 0) return false;
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// A health reply is a few hundred bytes: the reply starts in a buffer of this size rather than one of the whole
// limit, whose wipe every readiness pass would pay.
constexpr std::size_t kFirstReplyCapacity = 4096;

// Appends to a buffer that may hold secrets. A growth moves the bytes to a new buffer and wipes the old one
// first, so no copy stays behind in freed memory and the caller's one wipe at the end covers every byte.
void append_secret(std::string& text, std::string_view more, std::size_t limit) {
  if (text.size() + more.size() > text.capacity()) {
    std::string grown;
    grown.reserve(std::min(limit, std::max(text.size() + more.size(), 2 * text.capacity())));
    grown.append(text);
    secure_clear(text);
    text.swap(grown);
  }
  text.append(more);
}

}  // namespace

std::expected<void, LoopbackFault> loopback_exchange(std::uint16_t port, std::string_view request,
                                                     std::string& reply, std::size_t read_limit,
                                                     const LoopbackTimeouts& timeouts) {
  const auto give_up = std::chrono::steady_clock::now() + timeouts.overall;
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return std::unexpected(LoopbackFault::ConnectFailed);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  auto sent = connect_and_send_first(fd.get(), address, request, timeouts.connect);
  if (!sent) return std::unexpected(LoopbackFault::ConnectFailed);
  if (!write_all(fd.get(), request.substr(*sent), timeouts.write)) return std::unexpected(LoopbackFault::WriteFailed);

  reply.clear();
  reply.reserve(std::min(read_limit, kFirstReplyCapacity));
  char chunk[4096];
  auto failed = [&](bool timed_out) {
    secure_zero(chunk, sizeof chunk);
    return std::unexpected(reply.empty() && timed_out ? LoopbackFault::ReadTimedOutEarly : LoopbackFault::ReadFailed);
  };
  // The reply is not there yet right after the request, so the first read waits first. A read that filled its
  // chunk may have left more queued, so the next one tries at once; a shorter one drained the queue, so the next
  // waits first instead of failing once with EAGAIN (a short reply's end arrives after it). Once a wait has seen
  // the peer's end of writing, everything it sent is queued: a read that drains the queue then reached the end,
  // which spares the read of the end itself and the wait before it.
  bool wait_first = true;
  bool peer_done = false;
  while (reply.size() < read_limit) {
    if (wait_first) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
      if (left.count() <= 0) return failed(true);
      short returned = 0;
      switch (wait_for(fd.get(), POLLIN | POLLRDHUP, std::min(left, timeouts.read), &returned)) {
        case Wait::Ready: break;
        case Wait::TimedOut: return failed(true);
        case Wait::Failed: return failed(false);
      }
      peer_done = (returned & POLLRDHUP) != 0;
    }
    std::size_t want = std::min(sizeof chunk, read_limit - reply.size());
    ssize_t n = ::recv(fd.get(), chunk, want, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      wait_first = true;
      continue;
    }
    if (n < 0) return failed(false);
    if (n == 0) break;
    append_secret(reply, std::string_view(chunk, static_cast<std::size_t>(n)), read_limit);
    wait_first = static_cast<std::size_t>(n) < want;
    if (wait_first && peer_done) break;
  }
  secure_zero(chunk, sizeof chunk);
  return {};
}

}  // namespace vornai_vizez_desktop::platform
