#pragma once

#include <string_view>

namespace vornai_vizez_desktop::platform {

// Writes one diagnostic line to standard error under the process's standard-error lock, so lines of two threads
// never interleave. A failed write is ignored: there is nowhere else to report it.
void write_standard_error(std::string_view text);

}  // namespace vornai_vizez_desktop::platform
