#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace vornai_vizez_desktop::platform {

// Starts `program` with `arguments` (argv[0] is the program's path) and the process's whole environment, outside
// any job: the new process outlives this one, as a restarted instance must. Fails with "spawn_failed:<errno>".
Result<void> start_program_outliving_this_one(const std::filesystem::path& program,
                                              const std::vector<std::string>& arguments);

}  // namespace vornai_vizez_desktop::platform
