#pragma once

namespace vornai_vizez_desktop::platform {

// Process-wide settings made once at entry, before any thread starts: a write to a closed pipe or socket is an
// error value, never a signal that ends the program.
void prepare_process();

}  // namespace vornai_vizez_desktop::platform
