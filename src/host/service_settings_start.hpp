#pragma once

#include <functional>
#include <string_view>

#include "context/service_settings.hpp"
#include "platform/app_folders.hpp"
#include "platform/diagnostics.hpp"

namespace vornai_vizez_desktop::host {

// The service settings the program runs with, read once at start. A file that cannot be used is never replaced by
// the defaults: one line "vornai_service_settings_invalid=" and the fault's detail is written, and the closed
// settings, under which no meeting link, handoff Origin or cloud page passes, are returned.
context::ServiceSettings read_service_settings_at_start(
    const platform::EnvironmentLookup& environment = platform::process_environment,
    const std::function<void(std::string_view)>& write_line = platform::write_standard_error);

}  // namespace vornai_vizez_desktop::host
