#include "platform/process_setup.hpp"

#include <csignal>

namespace vornai_vizez_desktop::platform {

void prepare_process() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace vornai_vizez_desktop::platform
