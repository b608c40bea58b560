#include "platform/loopback_listener.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <sstream>
#include <string_view>
#include <unordered_set>

namespace vornai_vizez_desktop::platform {
namespace {

constexpr const char* kListenState = "0A";

bool parse_hex(const std::string& text, std::uint32_t& value) {
  if (text.empty() || text.size() > 8) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long parsed = std::strtoul(text.c_str(), &end, 16);
  if (errno != 0 || *end != '\0') return false;
  value = static_cast<std::uint32_t>(parsed);
  return true;
}

// "0100007F:223D" (IPv4) or 32 hex digits and a port (IPv6); the address words are in the kernel's byte order.
bool parse_address(const std::string& field, bool ipv6, std::string& address, std::uint16_t& port) {
  auto colon = field.find(':');
  std::size_t words = ipv6 ? 4 : 1;
  if (colon != words * 8) return false;
  std::uint32_t raw_port = 0;
  if (!parse_hex(field.substr(colon + 1), raw_port) || raw_port > 0xFFFF) return false;
  unsigned char bytes[16];
  for (std::size_t i = 0; i < words; ++i) {
    std::uint32_t word = 0;
    if (!parse_hex(field.substr(i * 8, 8), word)) return false;
    std::memcpy(bytes + i * 4, &word, 4);
  }
  char text[INET6_ADDRSTRLEN];
  if (::inet_ntop(ipv6 ? AF_INET6 : AF_INET, bytes, text, sizeof text) == nullptr) return false;
  address = text;
  port = static_cast<std::uint16_t>(raw_port);
  return true;
}

// The fourth blank-separated field of a row: its state.
std::string_view row_state(std::string_view row) {
  std::size_t at = 0;
  for (int field = 0; field < 4; ++field) {
    at = row.find_first_not_of(' ', at);
    if (at == std::string_view::npos) return {};
    std::size_t end = row.find(' ', at);
    if (field == 3) return row.substr(at, end == std::string_view::npos ? row.size() - at : end - at);
    at = end;
  }
  return {};
}

Result<void> read_table(const char* path, bool ipv6, std::uint16_t port, std::vector<ListeningSocket>& found) {
  UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
  if (!file) {
    // A kernel without IPv6 has no tcp6 table, and so no IPv6 listener.
    if (ipv6 && errno == ENOENT) return {};
    return fail("listener_table_unreadable:" + std::to_string(errno));
  }
  // The table is read whole in large pieces; a host with many connections lists many rows.
  std::string text;
  char piece[65536];
  for (;;) {
    ssize_t n = ::read(file.get(), piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("listener_table_unreadable:" + std::to_string(errno));
    if (n == 0) break;
    text.append(piece, static_cast<std::size_t>(n));
  }
  std::string_view rows(text);
  rows.remove_prefix(std::min(rows.size(), rows.find('\n') + 1));  // column names
  while (!rows.empty()) {
    std::size_t end = std::min(rows.find('\n'), rows.size());
    std::string_view row = rows.substr(0, end);
    rows.remove_prefix(std::min(rows.size(), end + 1));
    // Only listening rows are parsed further: the others are most of a busy table.
    if (row_state(row) != kListenState) continue;
    std::istringstream fields{std::string(row)};
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      return fail("listener_table_invalid");
    ListeningSocket socket{ipv6, {}, 0, 0};
    if (!parse_address(local, ipv6, socket.address, socket.port)) return fail("listener_table_invalid");
    if (socket.port != port) continue;
    char* end_of_number = nullptr;
    socket.inode = std::strtoull(inode.c_str(), &end_of_number, 10);
    if (*end_of_number != '\0') return fail("listener_table_invalid");
    found.push_back(std::move(socket));
  }
  return {};
}

// Socket inodes that `pid` holds; a process that ends meanwhile holds none.
void collect_socket_inodes(pid_t pid, std::unordered_set<std::uint64_t>& inodes) {
  std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = ::opendir(folder.c_str());
  if (fds == nullptr) return;
  while (dirent* item = ::readdir(fds)) {
    if (item->d_name[0] == '.') continue;
    char target[64];
    std::string link = folder + "/" + item->d_name;
    ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    unsigned long long inode = 0;
    if (std::sscanf(target, "socket:[%llu]", &inode) == 1) inodes.insert(inode);
  }
  ::closedir(fds);
}

}  // namespace

Result<std::vector<ListeningSocket>> listening_sockets(std::uint16_t port) {
  std::vector<ListeningSocket> found;
  TRY(read_table("/proc/net/tcp", false, port, found));
  TRY(read_table("/proc/net/tcp6", true, port, found));
  return found;
}

Result<ListenerOwnership> loopback_listener_ownership(const Job& job, std::uint16_t port) {
  auto sockets = TRY(listening_sockets(port));
  if (sockets.empty()) return ListenerOwnership::none;
  for (const auto& socket : sockets)
    if (socket.ipv6 || socket.address != "127.0.0.1") return ListenerOwnership::foreign;
  auto all_held = [&sockets](const std::unordered_set<std::uint64_t>& held) {
    return std::all_of(sockets.begin(), sockets.end(), [&held](const auto& socket) { return held.contains(socket.inode); });
  };
  // A program the job started holds the listener in the usual case. Its table is read first; the whole member
  // list, which takes a read of every process's /proc entry, is needed only when some listener is held elsewhere.
  std::unordered_set<std::uint64_t> held;
  auto started = TRY(job.started_members());
  for (pid_t member : started) collect_socket_inodes(member, held);
  // Still running afterwards: no pid was reused while its table was read.
  if (TRY(job.started_members()) == started && all_held(held)) return ListenerOwnership::owned;
  held.clear();
  for (pid_t member : TRY(job.members())) collect_socket_inodes(member, held);
  return all_held(held) ? ListenerOwnership::owned : ListenerOwnership::foreign;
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
