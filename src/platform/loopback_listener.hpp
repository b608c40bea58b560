#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.hpp"
#include "platform/job.hpp"
#include "platform/unique_fd.hpp"

namespace vornai_vizez_desktop::platform {

// One listening TCP socket of this network namespace, as the kernel's socket diagnostics report it.
struct ListeningSocket {
  bool ipv6 = false;
  // Text form of the local address: "127.0.0.1", "0.0.0.0", "::", "::1", ...
  std::string address;
  std::uint16_t port = 0;
  std::uint64_t inode = 0;
};

// Every listening socket on `port`, IPv4 ones first, then IPv6 ones (a dual-stack [::] listener is an IPv6 socket,
// yet takes 127.0.0.1 traffic). Fails with "listener_table_unreadable:<errno>" or "listener_table_invalid".
Result<std::vector<ListeningSocket>> listening_sockets(std::uint16_t port);

enum class ListenerOwnership {
  none,     // nothing listens on the port yet
  owned,    // every listener is IPv4 127.0.0.1 and its socket is held by a member of the job
  foreign,  // some listener is a wildcard, IPv6 or dual-stack one, or no member of the job holds it
};

// Whether the listeners on 127.0.0.1:`port` are the job's own. A socket counts as held by a member when one of
// the member's descriptors is that socket.
Result<ListenerOwnership> loopback_listener_ownership(const Job& job, std::uint16_t port);

// The same verdict, asked again and again on one port (every 50 ms while a server starts). It keeps its
// diagnostics channel open and remembers which member descriptor held each listener, so a pass in the usual case
// reads that one link instead of every member's descriptor table. Not shared between threads.
class ListenerWatch {
 public:
  explicit ListenerWatch(std::uint16_t port) : port_(port) {}
  Result<ListenerOwnership> ownership(const Job& job);

 private:
  struct Sighting {
    std::uint64_t inode = 0;
    pid_t pid = 0;
    // "/proc/<pid>/fd/<fd>", made once rather than on every pass.
    std::string link;
  };
  std::uint16_t port_;
  UniqueFd channel_;
  std::vector<Sighting> sightings_;
};

// Binds and listens on 127.0.0.1:`port` to prove the port is free. SO_REUSEADDR lets TIME_WAIT sockets of a
// server that was just killed pass, while a live listener still makes the bind fail. Fails with
// "port_unavailable:<errno>". The listener is closed when the result is dropped.
Result<UniqueFd> probe_loopback_port(std::uint16_t port);

}  // namespace vornai_vizez_desktop::platform
