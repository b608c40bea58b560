#pragma once

namespace vornai_vizez_desktop::platform {

// Process-wide settings made once at entry, before any thread starts: a write to a closed pipe or socket is an
// error value, never a signal that ends the program.
void prepare_process();

// Ends the process with `code` now, after flushing standard output and error, without running a destructor or an
// atexit handler: for an exit while threads still run that use the program's objects.
[[noreturn]] void end_process_at_once(int code);

}  // namespace vornai_vizez_desktop::platform
