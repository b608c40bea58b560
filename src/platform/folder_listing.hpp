#pragma once

#include <string>
#include <vector>

#include "platform/link_safe_files.hpp"

namespace vornai_vizez_desktop::platform {

// Every name in the folder behind a handle (an entry handle will do), "." and ".." left out, hidden names
// included, in the order the file system returns them. The folder is read through the handle, so a link put in
// place of its path meanwhile changes nothing.
SystemResult<std::vector<std::string>> list_folder_names(int folder);

}  // namespace vornai_vizez_desktop::platform
