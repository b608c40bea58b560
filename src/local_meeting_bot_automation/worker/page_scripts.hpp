#pragma once

#include <string>
#include <string_view>

#include "context/service_settings.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// The four page scripts with the provider hosts of the service settings in place, filled once at the worker's
// start from the settings the navigation policy also uses.
struct PageScripts {
  std::string probe;
  std::string prejoin;
  std::string join;
  std::string leave;
};

PageScripts fill_page_scripts(const context::ServiceSettings& settings);

// One script template with every host placeholder replaced by a JSON literal written by the JSON writer: the
// host as a string, or null for a host the settings leave unset, which then matches nothing in the page.
std::string fill_page_script(std::string_view script_template, const context::ServiceSettings& settings);

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
