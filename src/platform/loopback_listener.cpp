#include "platform/loopback_listener.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <unordered_map>

namespace vornai_vizez_desktop::platform {
namespace {

constexpr int kTcpListenState = 10;  // TCP_LISTEN of the kernel's TCP states

std::unexpected<Error> unreadable(int error) { return fail("listener_table_unreadable:" + std::to_string(error)); }

// What the kernel's socket diagnostics are asked: TCP sockets of one family in the LISTEN state whose local port
// is `port` (the filter program "port >= P and port <= P", which every kernel with these diagnostics runs).
struct ListenerQuery {
  nlmsghdr header;
  inet_diag_req_v2 request;
  nlattr filter_header;
  inet_diag_bc_op filter[4];
};

ListenerQuery listener_query(int family, std::uint16_t port) {
  ListenerQuery query{};
  query.header.nlmsg_len = sizeof query;
  query.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  query.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  query.request.sdiag_family = static_cast<std::uint8_t>(family);
  query.request.sdiag_protocol = IPPROTO_TCP;
  query.request.idiag_states = 1u << kTcpListenState;
  query.filter_header.nla_len = sizeof query.filter_header + sizeof query.filter;
  query.filter_header.nla_type = INET_DIAG_REQ_BYTECODE;
  // A jump past the end by 4 bytes rejects the socket; running off the end accepts it.
  query.filter[0] = {INET_DIAG_BC_S_GE, 8, 20};
  query.filter[1] = {INET_DIAG_BC_NOP, 0, port};
  query.filter[2] = {INET_DIAG_BC_S_LE, 8, 12};
  query.filter[3] = {INET_DIAG_BC_NOP, 0, port};
  return query;
}

// The dotted form of an address in network order, as inet_ntop writes it: inet_ntop formats it through sprintf,
// once per row of every readiness pass.
std::string ipv4_text(std::uint32_t network_order) {
  const std::uint32_t address = ntohl(network_order);
  char text[16];
  char* end = text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (shift != 24) *end++ = '.';
    end = std::to_chars(end, text + sizeof text, (address >> shift) & 0xffu).ptr;
  }
  return std::string(text, end);
}

// The listening sockets on `port` of one family. Only the matching rows are built and sent, so a pass costs the
// same however many connections the host holds; /proc/net/tcp and tcp6 print every socket on every read.
// A dump is read to its end on success; after a failure the channel may hold the rest of it, so the caller drops it.
Result<void> ask_listeners(const UniqueFd& channel, int family, std::uint16_t port, std::vector<ListeningSocket>& found) {
  const bool ipv6 = family == AF_INET6;
  ListenerQuery query = listener_query(family, port);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(channel.get(), &query, sizeof query, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
    return unreadable(errno);
  alignas(nlmsghdr) char answer[16384];
  for (;;) {
    ssize_t got = ::recv(channel.get(), answer, sizeof answer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return unreadable(errno);
    if (got == 0) return fail("listener_table_invalid");
    auto left = static_cast<int>(got);
    for (auto* message = reinterpret_cast<const nlmsghdr*>(answer); NLMSG_OK(message, left);
         message = NLMSG_NEXT(message, left)) {
      if (message->nlmsg_type == NLMSG_DONE) return {};
      if (message->nlmsg_type == NLMSG_ERROR) {
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) return fail("listener_table_invalid");
        int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(message))->error;
        // A kernel without IPv6 has no IPv6 listener either.
        if (ipv6 && (error == ENOENT || error == EAFNOSUPPORT)) return {};
        return unreadable(error);
      }
      if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY || message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return fail("listener_table_invalid");
      const auto* row = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
      if (row->idiag_family != family || ntohs(row->id.idiag_sport) != port) continue;
      std::string text;
      if (ipv6) {
        char buffer[INET6_ADDRSTRLEN];
        if (::inet_ntop(family, row->id.idiag_src, buffer, sizeof buffer) == nullptr) {
          return fail("listener_table_invalid");
        }
        text = buffer;
      } else {
        text = ipv4_text(row->id.idiag_src[0]);
      }
      found.push_back(ListeningSocket{ipv6, std::move(text), port, row->idiag_inode});
    }
  }
}

Result<UniqueFd> open_diagnostics() {
  UniqueFd channel(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!channel) return unreadable(errno);
  return channel;
}

Result<void> ask_both_families(const UniqueFd& channel, std::uint16_t port, std::vector<ListeningSocket>& found) {
  TRY(ask_listeners(channel, AF_INET, port, found));
  return ask_listeners(channel, AF_INET6, port, found);
}

std::string descriptor_folder(pid_t pid) { return "/proc/" + std::to_string(pid) + "/fd"; }

// The socket inode a descriptor link names, if it names one.
std::optional<std::uint64_t> socket_inode(const std::string& link) {
  char target[64];
  ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return std::nullopt;
  // Parsed by hand: sscanf's machinery is the largest user-space cost of a readiness pass.
  std::string_view text(target, static_cast<std::size_t>(n));
  constexpr std::string_view kPrefix = "socket:[";
  if (!text.starts_with(kPrefix) || !text.ends_with(']')) return std::nullopt;
  text = text.substr(kPrefix.size(), text.size() - kPrefix.size() - 1);
  std::uint64_t inode = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), inode);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return inode;
}

// Where a process held a socket inode: its pid and descriptor number.
struct Holding {
  pid_t pid;
  int fd;
};

// Socket inodes that `pid` holds; a process that ends meanwhile holds none.
void collect_socket_inodes(pid_t pid, std::unordered_map<std::uint64_t, Holding>& inodes) {
  std::string folder = descriptor_folder(pid);
  DIR* fds = ::opendir(folder.c_str());
  if (fds == nullptr) return;
  while (dirent* item = ::readdir(fds)) {
    if (item->d_name[0] == '.') continue;
    if (auto inode = socket_inode(folder + "/" + item->d_name)) inodes.try_emplace(*inode, Holding{pid, std::atoi(item->d_name)});
  }
  ::closedir(fds);
}

bool is_ipv4_loopback(const ListeningSocket& socket) { return !socket.ipv6 && socket.address == "127.0.0.1"; }

Result<ListenerOwnership> decide(const Job& job, const std::vector<ListeningSocket>& sockets,
                                 std::unordered_map<std::uint64_t, Holding>& held) {
  if (sockets.empty()) return ListenerOwnership::none;
  for (const auto& socket : sockets)
    if (!is_ipv4_loopback(socket)) return ListenerOwnership::foreign;
  auto all_held = [&] {
    return std::all_of(sockets.begin(), sockets.end(), [&held](const auto& socket) { return held.contains(socket.inode); });
  };
  // A program the job started holds the listener in the usual case. Its table is read first; the whole member
  // list, which takes a read of every process's /proc entry, is needed only when some listener is held elsewhere.
  auto started = TRY(job.started_members());
  for (pid_t member : started) collect_socket_inodes(member, held);
  // Still running afterwards: no pid was reused while its table was read.
  if (TRY(job.started_members()) == started && all_held()) return ListenerOwnership::owned;
  held.clear();
  for (pid_t member : TRY(job.members())) collect_socket_inodes(member, held);
  return all_held() ? ListenerOwnership::owned : ListenerOwnership::foreign;
}

}  // namespace

Result<std::vector<ListeningSocket>> listening_sockets(std::uint16_t port) {
  auto channel = TRY(open_diagnostics());
  std::vector<ListeningSocket> found;
  TRY(ask_both_families(channel, port, found));
  return found;
}

Result<ListenerOwnership> loopback_listener_ownership(const Job& job, std::uint16_t port) {
  auto sockets = TRY(listening_sockets(port));
  std::unordered_map<std::uint64_t, Holding> held;
  return decide(job, sockets, held);
}

Result<ListenerOwnership> ListenerWatch::ownership(const Job& job) {
  if (!channel_) channel_ = TRY(open_diagnostics());
  std::vector<ListeningSocket> sockets;
  if (auto asked = ask_both_families(channel_, port_, sockets); !asked) {
    channel_ = UniqueFd();
    return std::unexpected(asked.error());
  }
  // The short way proves the same thing as the scan: each listener is a descriptor of a started member that ran
  // before and after its link was read. Any doubt takes the scan, which also renews the sightings.
  if (!sockets.empty() && sightings_.size() == sockets.size()) {
    auto started = TRY(job.started_members());
    auto seen = [&](const ListeningSocket& socket) {
      if (!is_ipv4_loopback(socket)) return false;
      auto sighting = std::find_if(sightings_.begin(), sightings_.end(),
                                   [&](const Sighting& s) { return s.inode == socket.inode; });
      return sighting != sightings_.end() && std::find(started.begin(), started.end(), sighting->pid) != started.end() &&
             socket_inode(sighting->link) == socket.inode;
    };
    if (std::all_of(sockets.begin(), sockets.end(), seen) && TRY(job.started_members()) == started)
      return ListenerOwnership::owned;
  }
  std::unordered_map<std::uint64_t, Holding> held;
  auto verdict = TRY(decide(job, sockets, held));
  sightings_.clear();
  if (verdict == ListenerOwnership::owned)
    for (const auto& socket : sockets) {
      const Holding& at = held.at(socket.inode);
      sightings_.push_back(Sighting{socket.inode, at.pid, descriptor_folder(at.pid) + "/" + std::to_string(at.fd)});
    }
  return verdict;
}

Result<UniqueFd> probe_loopback_port(std::uint16_t port) {
  UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return fail("port_unavailable:" + std::to_string(errno));
  int on = 1;
  if (::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0)
    return fail("port_unavailable:" + std::to_string(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
      ::listen(listener.get(), 1) < 0)
    return fail("port_unavailable:" + std::to_string(errno));
  return listener;
}

}  // namespace vornai_vizez_desktop::platform
