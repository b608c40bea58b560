// Run through tests/support/in-netns.sh: these tests bind 127.0.0.1:8765 and must not meet another test's sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/job.hpp"
#include "platform/loopback_listener.hpp"
#include "support/job_listener.hpp"
#include "support/private_netns.hpp"

namespace vornai_vizez_desktop::platform {
namespace {

using namespace std::chrono_literals;
constexpr std::uint16_t kPort = 8765;

class LoopbackListener : public test_support::PrivateNetworkNamespace {};

Result<JobChild> spawn_listener(Job& job, bool ipv6, const std::string& address, bool in_child = false) {
  return test_support::spawn_job_listener(job, ipv6, address, kPort, in_child);
}

// SO_REUSEADDR as servers set it (Node's among them): their TIME_WAIT sockets then let a probe with it pass.
UniqueFd tcp_socket(bool reuse_port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (reuse_port) ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  return fd;
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool bind_and_listen(int fd) {
  sockaddr_in address = loopback(kPort);
  return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 5) == 0;
}

TEST_F(LoopbackListener, IsOwnedOnlyWhenEveryListenerIsAnIpv4LoopbackSocketOfAMember) {
  struct Case {
    const char* name;
    bool ipv6;
    const char* address;
    bool foreign_co_listener;
    ListenerOwnership expected;
    bool in_child = false;
  };
  const Case cases[] = {
      {"member on 127.0.0.1", false, "127.0.0.1", false, ListenerOwnership::owned},
      {"a child of the started program holds it", false, "127.0.0.1", false, ListenerOwnership::owned, true},
      {"foreign co-listener beside the member", false, "127.0.0.1", true, ListenerOwnership::foreign},
      {"foreign co-listener beside a member's child", false, "127.0.0.1", true, ListenerOwnership::foreign, true},
      {"member on 0.0.0.0", false, "0.0.0.0", false, ListenerOwnership::foreign},
      {"member on [::] (dual stack)", true, "::", false, ListenerOwnership::foreign},
      {"member on [::1]", true, "::1", false, ListenerOwnership::foreign},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    auto job = Job::create();
    ASSERT_TRUE(job);
    EXPECT_EQ(loopback_listener_ownership(*job, kPort), ListenerOwnership::none);
    auto listener = spawn_listener(*job, test.ipv6, test.address, test.in_child);
    ASSERT_TRUE(listener) << listener.error().code;
    UniqueFd co_listener;
    if (test.foreign_co_listener) {
      co_listener = tcp_socket(true);
      ASSERT_TRUE(bind_and_listen(co_listener.get())) << errno;
    }
    EXPECT_EQ(loopback_listener_ownership(*job, kPort), test.expected);
    // A watch comes to the same verdict on its first pass (the scan) and on the next (the sighting, once owned).
    ListenerWatch watch(kPort);
    for (int pass = 0; pass < 2; ++pass) EXPECT_EQ(watch.ownership(*job), test.expected) << "pass " << pass;
    auto outsider = Job::create();
    ASSERT_TRUE(outsider);
    EXPECT_EQ(loopback_listener_ownership(*outsider, kPort), ListenerOwnership::foreign)
        << "a listener of another job is never owned";
    EXPECT_TRUE(job->close());
  }
}

// A watch that saw the job's listener never keeps that verdict for a listener that is no longer the same one.
TEST_F(LoopbackListener, WatchLooksAgainWhenTheListenersChange) {
  auto job = Job::create();
  ASSERT_TRUE(job);
  ListenerWatch watch(kPort);
  EXPECT_EQ(watch.ownership(*job), ListenerOwnership::none);
  auto member = spawn_listener(*job, false, "127.0.0.1");
  ASSERT_TRUE(member) << member.error().code;
  EXPECT_EQ(watch.ownership(*job), ListenerOwnership::owned);
  EXPECT_EQ(watch.ownership(*job), ListenerOwnership::owned);

  {
    UniqueFd beside = tcp_socket(true);
    ASSERT_TRUE(bind_and_listen(beside.get())) << errno;
    EXPECT_EQ(watch.ownership(*job), ListenerOwnership::foreign) << "a second listener beside the sighted one";
  }
  EXPECT_EQ(watch.ownership(*job), ListenerOwnership::owned);

  // The member ends and an outsider listens on the port: the sighting names a process and socket that are gone.
  ASSERT_TRUE(job->close());
  auto next = Job::create();
  ASSERT_TRUE(next);
  UniqueFd outsider;
  for (int attempt = 0; attempt < 200 && !outsider; ++attempt) {
    UniqueFd socket = tcp_socket(false);
    if (bind_and_listen(socket.get())) outsider = std::move(socket);
    else std::this_thread::sleep_for(25ms);
  }
  ASSERT_TRUE(outsider) << "the ended member's listener never left the port";
  EXPECT_EQ(watch.ownership(*next), ListenerOwnership::foreign);
  outsider.reset();

  // A new listener of the new job on the same port is found by the scan again.
  auto again = spawn_listener(*next, false, "127.0.0.1");
  ASSERT_TRUE(again) << again.error().code;
  EXPECT_EQ(watch.ownership(*next), ListenerOwnership::owned);
  EXPECT_EQ(watch.ownership(*next), ListenerOwnership::owned);
  EXPECT_TRUE(next->close());
}

TEST_F(LoopbackListener, ProbePassesTimeWaitSocketsButNotALiveListener) {
  {
    auto probe = probe_loopback_port(kPort);
    ASSERT_TRUE(probe) << probe.error().code;
  }

  // A server that closes its side first leaves a TIME_WAIT socket on port 8765.
  {
    UniqueFd server = tcp_socket(false);
    ASSERT_TRUE(bind_and_listen(server.get()));
    UniqueFd client = tcp_socket(false);
    sockaddr_in address = loopback(kPort);
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    UniqueFd accepted(::accept(server.get(), nullptr, nullptr));
    ASSERT_TRUE(accepted);
    accepted.reset();
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(std::system("grep -q ':223D [0-9A-F]*:[0-9A-F]* 06 ' /proc/net/tcp"), 0) << "no TIME_WAIT row";
  UniqueFd plain(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = loopback(kPort);
  EXPECT_NE(::bind(plain.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
      << "without SO_REUSEADDR the TIME_WAIT row blocks a bind";
  {
    auto probe = probe_loopback_port(kPort);
    EXPECT_TRUE(probe) << probe.error().code;
  }

  UniqueFd live = tcp_socket(false);
  ASSERT_TRUE(bind_and_listen(live.get()));
  auto probe = probe_loopback_port(kPort);
  ASSERT_FALSE(probe);
  EXPECT_EQ(probe.error().code, "port_unavailable:" + std::to_string(EADDRINUSE));
}

TEST_F(LoopbackListener, ListingShowsBothTablesWithTheirAddresses) {
  UniqueFd live = tcp_socket(false);
  ASSERT_TRUE(bind_and_listen(live.get()));
  UniqueFd six(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int on = 1;
  ::setsockopt(six.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_port = htons(kPort);
  address.sin6_addr = in6addr_loopback;
  ASSERT_EQ(::bind(six.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(six.get(), 1), 0);

  // Neither a listener on the next port nor a connection to this one is a listening socket on this port.
  UniqueFd next = tcp_socket(false);
  sockaddr_in next_address = loopback(kPort + 1);
  ASSERT_EQ(::bind(next.get(), reinterpret_cast<sockaddr*>(&next_address), sizeof next_address), 0);
  ASSERT_EQ(::listen(next.get(), 1), 0);
  UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in live_address = loopback(kPort);
  ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&live_address), sizeof live_address), 0);
  UniqueFd accepted(::accept4(live.get(), nullptr, nullptr, SOCK_CLOEXEC));
  ASSERT_TRUE(accepted);

  auto sockets = listening_sockets(kPort);
  ASSERT_TRUE(sockets) << sockets.error().code;
  ASSERT_EQ(sockets->size(), 2u);
  EXPECT_EQ((*sockets)[0].address, "127.0.0.1");
  EXPECT_FALSE((*sockets)[0].ipv6);
  EXPECT_EQ((*sockets)[1].address, "::1");
  EXPECT_TRUE((*sockets)[1].ipv6);
  // The inode is the one a holder's descriptor shows, which the ownership passes look for.
  struct stat live_status {};
  ASSERT_EQ(::fstat(live.get(), &live_status), 0);
  EXPECT_EQ((*sockets)[0].inode, live_status.st_ino);
  auto next_sockets = listening_sockets(kPort + 1);
  ASSERT_TRUE(next_sockets);
  ASSERT_EQ(next_sockets->size(), 1u);
  EXPECT_EQ((*next_sockets)[0].port, kPort + 1);
  EXPECT_TRUE(listening_sockets(kPort + 2)->empty());
}

TEST_F(LoopbackListener, ListingWritesEachIpv4AddressInDottedForm) {
  // Octets of one, two and three digits, zeros among them, in every place: a formatter that drops a zero or
  // swaps the byte order shows here.
  for (const char* text : {"127.0.0.1", "0.0.0.0", "127.10.200.3", "127.255.0.99"}) {
    SCOPED_TRACE(text);
    UniqueFd listener = tcp_socket(false);
    sockaddr_in address = loopback(kPort);
    ASSERT_EQ(::inet_pton(AF_INET, text, &address.sin_addr), 1);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    auto sockets = listening_sockets(kPort);
    ASSERT_TRUE(sockets) << sockets.error().code;
    ASSERT_EQ(sockets->size(), 1u);
    EXPECT_EQ((*sockets)[0].address, text);
  }
}

// Watched from outside by descriptor_reads.sh: the ownership passes read the descriptor tables of the job's members
// only, never those of a process beside the job, here one holding many descriptors. The pids go to the file
// VORNAI_PIDS_FILE names: "member PID" lines and one "outsider PID".
TEST_F(LoopbackListener, ReadsTheDescriptorTablesOfTheJobsMembersOnly) {
  const char* pids_file = std::getenv("VORNAI_PIDS_FILE");
  if (pids_file == nullptr) GTEST_SKIP() << "run through descriptor_reads.sh";
  auto outsiders = Job::create();
  ASSERT_TRUE(outsiders);
  auto outsider = outsiders->spawn({"/usr/bin/perl",
                                    {"-e", "my @held = map { open(my $f, '<', '/dev/null') or die; $f } 1 .. 400;"
                                           "$| = 1; print \"ready\\n\"; sleep 60;"},
                                    "/",
                                    std::vector<std::string>{}});
  ASSERT_TRUE(outsider) << outsider.error().code;
  auto ready = outsider->events().receive_until(std::chrono::steady_clock::now() + 5s);
  ASSERT_TRUE(ready && ready->bytes == "ready");

  FILE* pids = std::fopen(pids_file, "w");
  ASSERT_NE(pids, nullptr);
  std::fprintf(pids, "outsider %d\n", outsider->pid());
  for (bool in_child : {false, true}) {
    auto job = Job::create();
    ASSERT_TRUE(job);
    auto listener = spawn_listener(*job, false, "127.0.0.1", in_child);
    ASSERT_TRUE(listener) << listener.error().code;
    auto members = job->members();
    ASSERT_TRUE(members) << members.error().code;
    for (pid_t member : *members) std::fprintf(pids, "member %d\n", member);
    for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(loopback_listener_ownership(*job, kPort), ListenerOwnership::owned);
    EXPECT_TRUE(job->close());
  }
  std::fclose(pids);
  EXPECT_TRUE(outsiders->close());
}

}  // namespace
}  // namespace vornai_vizez_desktop::platform
