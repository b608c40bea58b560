#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/job.hpp"

namespace vornai_vizez_desktop::test_support {

// A member of `job` that listens on `address`:`port` with SO_REUSEPORT (so a co-listener can join) and says so.
// With `in_child` the started program hands the socket to a child of its own and closes its copy.
inline Result<platform::JobChild> spawn_job_listener(platform::Job& job, bool ipv6, const std::string& address,
                                                     std::uint16_t port, bool in_child = false) {
  using namespace std::chrono_literals;
  const std::string p = std::to_string(port);
  std::string script = ipv6 ? "socket(S, PF_INET6, SOCK_STREAM, 0) or die;"
                            : "socket(S, PF_INET, SOCK_STREAM, 0) or die;";
  script += "setsockopt(S, SOL_SOCKET, SO_REUSEPORT, 1) or die;";
  script += ipv6 ? "bind(S, pack_sockaddr_in6(" + p + ", inet_pton(AF_INET6, '" + address + "'))) or die 'bind';"
                 : "bind(S, sockaddr_in(" + p + ", inet_aton('" + address + "'))) or die 'bind';";
  script += "listen(S, 5) or die; $| = 1;";
  if (in_child) script += "if (fork()) { close(S); } else { close(STDOUT); sleep 60; exit; }";
  script += "print \"ready\\n\"; sleep 60;";
  auto child = TRY(job.spawn({"/usr/bin/perl", {"-MSocket=:all", "-e", script}, "/", std::vector<std::string>{}}));
  while (auto event = child.events().receive_until(std::chrono::steady_clock::now() + 5s)) {
    if (event->kind == platform::ChildEvent::Kind::stdout_line && event->bytes == "ready") return child;
    if (event->kind == platform::ChildEvent::Kind::terminated) break;
  }
  return fail("listener_did_not_start");
}

}  // namespace vornai_vizez_desktop::test_support
