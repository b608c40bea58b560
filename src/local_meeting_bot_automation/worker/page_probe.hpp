#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

#include "context/service_settings.hpp"
#include "local_meeting_bot_automation/protocol/automation_error_code.hpp"
#include "local_meeting_bot_automation/protocol/page_observation.hpp"
#include "local_meeting_bot_automation/worker/edge_automation_session.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// The probe answers the page's address cut to this many characters; a longer text is not the probe's answer.
inline constexpr std::size_t kMaxProbeHrefBytes = 2048;

// Runs the page probe (its text filled with the hosts of `settings`) in the bot page and checks its answer: the
// page's address against the session's navigation policy, the variant and the status bits against their ranges.
// The observation carries the session's provider, never one read from the page.
std::expected<PageObservation, AutomationErrorCode> probe_page(CdpConnection& connection,
                                                               const context::ServiceSettings& settings,
                                                               MeetingProvider provider, std::string_view meeting_url,
                                                               std::string_view probe_script);
// The same for the session's browser, provider and link; `ChannelBroken` when it has no connection.
std::expected<PageObservation, AutomationErrorCode> probe_page(EdgeAutomationSession& session,
                                                               const context::ServiceSettings& settings,
                                                               std::string_view probe_script);

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
