/*
 * Builds the four page scripts from their templates by putting the configured hosts in place of
 * the placeholders. Each template goes through the whole table, and a placeholder it does not
 * contain changes nothing.
 */
#include "local_meeting_bot_automation/worker/page_scripts.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "local_meeting_bot_automation/page_scripts/page_scripts.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

using HostSetting = std::optional<std::string> context::ServiceSettings::*;

// The placeholders of page_scripts/hosts.ts and the settings they stand for.
constexpr std::pair<std::string_view, HostSetting> kHostPlaceholders[] = {
    {"__VORNAI_HOST_GOOGLE_MEET__", &context::ServiceSettings::google_meet_host},
    {"__VORNAI_HOST_GOOGLE_SIGN_IN__", &context::ServiceSettings::google_sign_in_host},
    {"__VORNAI_HOST_ZOOM__", &context::ServiceSettings::zoom_host},
    {"__VORNAI_HOST_ZOOM_SIGN_IN__", &context::ServiceSettings::zoom_sign_in_host},
    {"__VORNAI_HOST_TEAMS_WORK__", &context::ServiceSettings::teams_work_host},
    {"__VORNAI_HOST_TEAMS_PERSONAL__", &context::ServiceSettings::teams_personal_host},
    {"__VORNAI_HOST_MICROSOFT_WORK_SIGN_IN__", &context::ServiceSettings::microsoft_work_sign_in_host},
    {"__VORNAI_HOST_MICROSOFT_PERSONAL_SIGN_IN__", &context::ServiceSettings::microsoft_personal_sign_in_host},
};

// The quotes and escapes belong to the literal: a host of example.com becomes "example.com" with
// its quotes, and an unset host becomes a bare null. A placeholder must therefore stand in the
// template without quotes around it.
std::string json_literal(const std::optional<std::string>& host) {
  return host ? nlohmann::json(*host).dump() : nlohmann::json(nullptr).dump();
}

}  // namespace

std::string fill_page_script(std::string_view script_template, const context::ServiceSettings& settings) {
  std::string script(script_template);
  for (const auto& [placeholder, setting] : kHostPlaceholders) {
    // The search below resumes after the inserted literal, so the host's own text is not scanned
    // for the same placeholder and the loop is sure to end.
    std::string literal = json_literal(settings.*setting);
    // Each placeholder ends in "__" and holds no "__" inside, so none is found within another.
    for (auto at = script.find(placeholder); at != std::string::npos; at = script.find(placeholder, at + literal.size()))
      script.replace(at, placeholder.size(), literal);
  }
  return script;
}

// The results fill `PageScripts` by position, so their order here (probe, prejoin, join, leave)
// must stay in step with its fields.
PageScripts fill_page_scripts(const context::ServiceSettings& settings) {
  return {fill_page_script(kPageProbeTemplate, settings), fill_page_script(kPrejoinScriptTemplate, settings),
          fill_page_script(kJoinScriptTemplate, settings), fill_page_script(kLeaveScriptTemplate, settings)};
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
