// The least a readiness loop on this machine can cost: every 50 ms one connection to 127.0.0.1:8765 with one
// health request, its reply read to the end. bench/startup.sh runs it against the same "starting" local core as
// the program and prints the program's CPU use beside this one's, so a hypervisor's price per wakeup and per
// system call shows in both.
// Given the pid of the process that listens, each pass first proves the listener the least way the program's
// pass can: the kernel's socket diagnostics asked for the TCP listeners on the port in both families (one
// 127.0.0.1 listener, no other), and the one descriptor of that process found at the start still that socket
// while the process runs before and after its link is read.
//   bench_bare_health_poll SECONDS [LISTENER_PID]  → "<percent of one core>"
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

enum { kPort = 8765 };

struct query {
  struct nlmsghdr header;
  struct inet_diag_req_v2 request;
  struct nlattr filter_header;
  struct inet_diag_bc_op filter[4];
};

// The inode of the one 127.0.0.1 listener of `family` on the port, 0 when there is none, -1 for anything else.
static long long listener(int channel, int family) {
  struct query q = {0};
  q.header.nlmsg_len = sizeof q;
  q.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  q.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  q.request.sdiag_family = family;
  q.request.sdiag_protocol = IPPROTO_TCP;
  q.request.idiag_states = 1u << 10;
  q.filter_header.nla_len = sizeof q.filter_header + sizeof q.filter;
  q.filter_header.nla_type = INET_DIAG_REQ_BYTECODE;
  q.filter[0] = (struct inet_diag_bc_op){INET_DIAG_BC_S_GE, 8, 20};
  q.filter[1] = (struct inet_diag_bc_op){INET_DIAG_BC_NOP, 0, kPort};
  q.filter[2] = (struct inet_diag_bc_op){INET_DIAG_BC_S_LE, 8, 12};
  q.filter[3] = (struct inet_diag_bc_op){INET_DIAG_BC_NOP, 0, kPort};
  struct sockaddr_nl kernel = {.nl_family = AF_NETLINK};
  if (sendto(channel, &q, sizeof q, 0, (struct sockaddr*)&kernel, sizeof kernel) < 0) return -1;
  long long inode = 0;
  static char answer[16384] __attribute__((aligned(8)));
  for (;;) {
    int left = (int)recv(channel, answer, sizeof answer, 0);
    if (left <= 0) return -1;
    for (struct nlmsghdr* m = (struct nlmsghdr*)answer; NLMSG_OK(m, left); m = NLMSG_NEXT(m, left)) {
      if (m->nlmsg_type == NLMSG_DONE) return inode;
      if (m->nlmsg_type != SOCK_DIAG_BY_FAMILY) return -1;
      const struct inet_diag_msg* row = NLMSG_DATA(m);
      if (family != AF_INET || inode != 0 || row->id.idiag_src[0] != htonl(INADDR_LOOPBACK)) return -1;
      inode = row->idiag_inode;
    }
  }
}

static long long link_inode(const char* link) {
  char target[64];
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return -1;
  target[n] = '\0';
  long long inode;
  return sscanf(target, "socket:[%lld]", &inode) == 1 ? inode : -1;
}

static int running(int pidfd) {
  struct pollfd item = {pidfd, POLLIN, 0};
  return poll(&item, 1, 0) == 0;
}

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  const int passes = atoi(argv[1]) * 20;
  const char request[] = "GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nConnection: close\r\n\r\n";
  int channel = -1, pidfd = -1;
  char link[64] = "";
  if (argc == 3) {
    // Found once, as the program's first pass does with its scan; every later pass reads only this one link.
    int pid = atoi(argv[2]);
    channel = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
    long long inode = channel < 0 ? -1 : listener(channel, AF_INET);
    char folder[32];
    snprintf(folder, sizeof folder, "/proc/%d/fd", pid);
    DIR* fds = opendir(folder);
    for (struct dirent* item; fds && inode > 0 && !link[0] && (item = readdir(fds));) {
      char candidate[64];
      snprintf(candidate, sizeof candidate, "%s/%s", folder, item->d_name);
      if (link_inode(candidate) == inode) strcpy(link, candidate);
    }
    if (fds) closedir(fds);
    if (pidfd < 0 || !link[0]) {
      fprintf(stderr, "no listener of pid %d on 127.0.0.1:%d\n", pid, kPort);
      return 1;
    }
  }
  for (int pass = 0; pass < passes; pass++) {
    if (channel >= 0) {
      long long inode = listener(channel, AF_INET);
      int proved = inode > 0 && listener(channel, AF_INET6) == 0 && running(pidfd) && link_inode(link) == inode &&
                   running(pidfd);
      if (!proved) {
        fprintf(stderr, "the listener is no longer proved\n");
        return 1;
      }
    }
    int connection = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_port = htons(kPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connection >= 0 && connect(connection, (struct sockaddr*)&address, sizeof address) == 0) {
      send(connection, request, sizeof request - 1, MSG_NOSIGNAL);
      char reply[4096];
      while (recv(connection, reply, sizeof reply, 0) > 0) {
      }
    }
    if (connection >= 0) close(connection);
    struct timespec pause = {0, 50 * 1000 * 1000};
    nanosleep(&pause, NULL);
  }
  struct rusage used;
  getrusage(RUSAGE_SELF, &used);
  double seconds = used.ru_utime.tv_sec + used.ru_utime.tv_usec / 1e6 + used.ru_stime.tv_sec + used.ru_stime.tv_usec / 1e6;
  printf("%.2f\n", 100 * seconds / (passes * 0.05));
  return 0;
}
