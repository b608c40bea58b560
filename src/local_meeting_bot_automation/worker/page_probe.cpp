/*
 * Runs the probe script and turns its answer into an observation, checking each field before using
 * it. The address is judged first, so a page outside the session's policy is refused before its
 * variant or bits are read. The overload for a session supplies its connection, provider and link
 * to the one that does the work.
 */
#include "local_meeting_bot_automation/worker/page_probe.hpp"

#include <optional>

#include "local_meeting_bot_automation/devtools/script_evaluation.hpp"
#include "local_meeting_bot_automation/protocol/meeting_url_rule.hpp"
#include "platform/error.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

using platform::WipedJson;


// The variant from the probe's numbering: 0 is `none`, every other value is one above the variant's own.
std::optional<PageVariant> variant_from_probe(std::uint64_t value) {
  // The range is checked before the shift and the cast, and 0 is taken out first because
  // subtracting from it would wrap. A probe value of 3 becomes the variant numbered 2.
  if (value >= kPageVariantCount) return std::nullopt;
  if (value == 0) return PageVariant::none;
  return static_cast<PageVariant>(value - 1);
}

}  // namespace

std::expected<PageObservation, AutomationErrorCode> probe_page(CdpConnection& connection,
                                                               const context::ServiceSettings& settings,
                                                               MeetingProvider provider, std::string_view meeting_url,
                                                               std::string_view probe_script) {
  auto answer = TRY(evaluate_in_isolated_world(connection, probe_script));

  const auto* href = platform::object_member(answer, "href");
  // An address that is missing, no string or too long cannot be held against the policy, so it is
  // refused with the policy's own error.
  if (!href || !href->is_string() || href->get_ref<const WipedJson::string_t&>().size() > kMaxProbeHrefBytes)
    return failed(AutomationErrorCode::PolicyViolation);
  const auto& href_text = href->get_ref<const WipedJson::string_t&>();
  std::string_view address(href_text.data(), href_text.size());
  // A blank page gets its own error before the policy is consulted, which lets a caller tell it
  // from a page at a forbidden address.
  if (address == "about:blank") return failed(AutomationErrorCode::UnsupportedPage);

  // The policy is worked out from the meeting link on every probe, and a link that does not parse
  // ends the probe with the parser's error.
  auto policy = TRY(parse_meeting_identity(settings, provider, meeting_url));
  if (!is_navigation_allowed(settings, policy, address)) return failed(AutomationErrorCode::PolicyViolation);

  const auto* variant = platform::object_member(answer, "variant");
  const auto* bits = platform::object_member(answer, "bits");
  // Negative and fractional numbers fail the unsigned test, so the reads below do not convert
  // them.
  if (!variant || !variant->is_number_unsigned() || !bits || !bits->is_number_unsigned())
    return failed(AutomationErrorCode::UnsupportedPage);
  auto page_variant = variant_from_probe(variant->get<std::uint64_t>());
  // Bits beyond the limit reject the whole answer; they are not masked off.
  if (!page_variant || bits->get<std::uint64_t>() >= kPageBitsLimit) return failed(AutomationErrorCode::UnsupportedPage);
  return PageObservation{bits->get<std::uint64_t>(), *page_variant, provider};
}

std::expected<PageObservation, AutomationErrorCode> probe_page(EdgeAutomationSession& session,
                                                               const context::ServiceSettings& settings,
                                                               std::string_view probe_script) {
  // The connection is optional and must be tested before it is dereferenced below.
  if (!session.connection) return failed(AutomationErrorCode::ChannelBroken);
  return probe_page(*session.connection, settings, session.provider,
                    std::string_view(session.meeting_url.data(), session.meeting_url.size()), probe_script);
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
