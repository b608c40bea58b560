#include "host/service_settings_start.hpp"

#include <string>

namespace vornai_vizez_desktop::host {

context::ServiceSettings read_service_settings_at_start(const platform::EnvironmentLookup& environment,
                                                        const std::function<void(std::string_view)>& write_line) {
  auto folders = platform::resolve_application_folders(environment);
  // Without the roaming folder the file cannot be looked for, so whether it overrides anything is unknown.
  auto read = folders ? context::read_service_settings(context::service_settings_file(*folders))
                      : std::unexpected(context::ServiceSettingsFault{"unreadable"});
  if (read) return std::move(*read);
  write_line("vornai_service_settings_invalid=" + read.error().detail + "\n");
  return context::ServiceSettings::closed();
}

}  // namespace vornai_vizez_desktop::host
