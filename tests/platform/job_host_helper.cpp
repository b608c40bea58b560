// A host that dies by SIGKILL while its job holds a child and a grandchild. Prints the members' pids, one a line,
// then kills itself, so a test can see that the job does not outlive its host.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/job.hpp"

using namespace vornai_vizez_desktop::platform;

int main() {
  auto job = Job::create();
  if (!job) return 2;
  auto child = job->spawn({"/bin/sh", {"-c", "sleep 60 & sleep 60"}, "/", std::vector<std::string>{}});
  if (!child) return 3;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (job->active_process_count().value_or(0) < 2) {
    if (std::chrono::steady_clock::now() > deadline) return 4;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (pid_t member : job->members().value_or(std::vector<pid_t>{})) std::printf("%d\n", member);
  std::fflush(stdout);
  ::raise(SIGKILL);
}
