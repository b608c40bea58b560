// The least a readiness loop on this machine can cost: every 50 ms one connection to 127.0.0.1:8765 with one
// health request, its reply read to the end. bench/startup.sh runs it against the same "starting" local core as
// the program and prints the program's CPU use beside this one's, so a hypervisor's price per wakeup and per
// system call shows in both.
//   bench_bare_health_poll SECONDS  → "<percent of one core>"
#include <arpa/inet.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int passes = atoi(argv[1]) * 20;
  const char request[] = "GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1:8765\r\nConnection: close\r\n\r\n";
  for (int pass = 0; pass < passes; pass++) {
    int channel = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_port = htons(8765);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (channel >= 0 && connect(channel, (struct sockaddr*)&address, sizeof address) == 0) {
      send(channel, request, sizeof request - 1, MSG_NOSIGNAL);
      char reply[4096];
      while (recv(channel, reply, sizeof reply, 0) > 0) {
      }
    }
    if (channel >= 0) close(channel);
    struct timespec pause = {0, 50 * 1000 * 1000};
    nanosleep(&pause, NULL);
  }
  struct rusage used;
  getrusage(RUSAGE_SELF, &used);
  double seconds = used.ru_utime.tv_sec + used.ru_utime.tv_usec / 1e6 + used.ru_stime.tv_sec + used.ru_stime.tv_usec / 1e6;
  printf("%.2f\n", 100 * seconds / (passes * 0.05));
  return 0;
}
