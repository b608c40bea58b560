/*
 * Ignores SIGPIPE process-wide, and ends the process by flushing before _exit.
 */
#include "platform/process_setup.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>

namespace vornai_vizez_desktop::platform {

void prepare_process() { std::signal(SIGPIPE, SIG_IGN); }

void end_process_at_once(int code) {
  std::cout.flush();
  std::cerr.flush();
  // Covers every C output stream; _exit would drop their buffers.
  std::fflush(nullptr);
  ::_exit(code);
}

}  // namespace vornai_vizez_desktop::platform
