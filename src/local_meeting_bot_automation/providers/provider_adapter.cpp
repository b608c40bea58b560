/*
 * Turns one page observation into a verdict for the phase being checked: load, sign-in check,
 * prepare, join, admission, monitor or leave. Each classifier first puts the observation through
 * the provider gate, then tests page bits in a fixed order in which the first match wins, so
 * moving a test or a table row changes results. Provider differences handled here come from a
 * table indexed by provider. Admission is the one phase that needs history: the caller passes in a
 * tracker and the current time, and several agreeing probes are required.
 */
#include "local_meeting_bot_automation/providers/provider_adapter.hpp"

#include <algorithm>
#include <span>

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

// Two probes exactly 2000 ms apart still belong to one run; at 2001 ms the run starts over.
constexpr std::uint64_t kAdmissionMaxGapMs = 2000;
// Count and span must both be met. Probes at 0, 700 and 1400 ms reach the count but span only 1400
// ms, so admission waits for a fourth, say at 2100 ms.
constexpr std::uint64_t kAdmissionMinSpanMs = 1500;
constexpr std::uint8_t kAdmissionMinProbes = 3;

// The shift is defined only for values below 32, so a variant taken from an observation has to be
// range-checked before it gets here.
constexpr std::uint32_t variant_mask(PageVariant variant) { return std::uint32_t{1} << static_cast<unsigned>(variant); }

// Needs at least one argument, because a fold over | has no value for an empty pack.
template <typename... Bits>
constexpr std::uint64_t bits_of(Bits... bits) {
  return (page_bit_mask(bits) | ...);
}

// Either of the join request bits is enough in the join phase, while the two admission bits must
// both be present in the same observation.
struct ProviderProfile {
  std::uint32_t accepted_variants;
  std::uint64_t join_request_bits;
  PageBit first_admission_bit;
  PageBit second_admission_bit;
};

// Indexed by provider index.
constexpr std::array<ProviderProfile, 3> kProfiles = {{
    {variant_mask(PageVariant::consumer) | variant_mask(PageVariant::workspace) |
         variant_mask(PageVariant::google_sign_in),
     bits_of(PageBit::join_control, PageBit::ask_to_join_control), PageBit::not_pre_join_page,
     PageBit::leave_control},
    {variant_mask(PageVariant::web_client) | variant_mask(PageVariant::zoom_sign_in), bits_of(PageBit::join_control),
     PageBit::leave_control, PageBit::media_active},
    {variant_mask(PageVariant::web_v2) | variant_mask(PageVariant::microsoft_sign_in), bits_of(PageBit::join_control),
     PageBit::leave_control, PageBit::self_tile},
}};

// A row matches when at least one of its bits is set, not when all of them are.
struct Row {
  std::uint64_t any_of;
  ClassifierVerdict verdict;
};

// The reason can be left out only for actions where action_has_reason is false; for the others it
// takes part in comparisons.
constexpr ClassifierVerdict verdict(ClassifierAction action, AutomationErrorCode reason = AutomationErrorCode{0}) {
  return {action, reason};
}

constexpr ClassifierVerdict user_action(AutomationErrorCode reason) {
  return verdict(ClassifierAction::UserActionRequired, reason);
}

constexpr ClassifierVerdict terminal(AutomationErrorCode reason) { return verdict(ClassifierAction::Terminal, reason); }

// Row order sets priority and also membership, since the sign-in check reads only the first
// kSignInBlockerRows rows. A page with both captcha and sign_in set reports CaptchaRequired.
constexpr Row kBlockers[kBlockerRows] = {
    {bits_of(PageBit::captcha), user_action(AutomationErrorCode::CaptchaRequired)},
    {bits_of(PageBit::second_factor), user_action(AutomationErrorCode::MfaRequired)},
    {bits_of(PageBit::choose_account, PageBit::sign_in, PageBit::work_or_school_sign_in),
     user_action(AutomationErrorCode::SignInRequired)},
    {bits_of(PageBit::terms_prompt, PageBit::recording_consent_prompt),
     user_action(AutomationErrorCode::ConsentRequired)},
    {bits_of(PageBit::passcode), user_action(AutomationErrorCode::SignInRequired)},
    {bits_of(PageBit::allow_media_prompt, PageBit::registration_required),
     user_action(AutomationErrorCode::ConsentRequired)},
};

// Not every row ends the attempt: some ask for user action, and the last one reports the waiting
// room. Callers of first_terminal must therefore pass on the verdict they get instead of assuming
// Terminal.
constexpr Row kTerminals[] = {
    {bits_of(PageBit::browser_join_disabled), user_action(AutomationErrorCode::BrowserPolicyBlocked)},
    {bits_of(PageBit::bots_not_allowed), terminal(AutomationErrorCode::ExternalBotBlocked)},
    {bits_of(PageBit::blocked_by_organisation), terminal(AutomationErrorCode::BrowserPolicyBlocked)},
    {bits_of(PageBit::join_denied, PageBit::meeting_full), terminal(AutomationErrorCode::JoinRejected)},
    {bits_of(PageBit::meeting_not_found), terminal(AutomationErrorCode::MeetingNotFound)},
    {bits_of(PageBit::meeting_ended), terminal(AutomationErrorCode::MeetingEnded)},
    // Before the waiting room: "waiting for the host to start" sets both bits and is not a lobby.
    {bits_of(PageBit::host_not_started), user_action(AutomationErrorCode::MeetingNotStarted)},
    {bits_of(PageBit::waiting_room), verdict(ClassifierAction::InWaitingRoom)},
};

// Any of these on a page the leave sequence looks at means the bot is not in the meeting any more.
constexpr std::uint64_t kOutsideMeetingBits =
    bits_of(PageBit::pre_join_page, PageBit::waiting_room, PageBit::join_denied, PageBit::host_not_started,
            PageBit::meeting_not_found, PageBit::bots_not_allowed, PageBit::choose_account, PageBit::sign_in,
            PageBit::second_factor, PageBit::captcha, PageBit::terms_prompt, PageBit::recording_consent_prompt,
            PageBit::allow_media_prompt, PageBit::registration_required, PageBit::passcode,
            PageBit::work_or_school_sign_in, PageBit::browser_join_disabled, PageBit::meeting_full,
            PageBit::blocked_by_organisation);

std::optional<ClassifierVerdict> first_match(std::span<const Row> rows, const PageObservation& observation) {
  for (const auto& row : rows) {
    if ((observation.bits & row.any_of) != 0) return row.verdict;
  }
  return std::nullopt;
}

const ProviderProfile& profile(std::uint8_t provider_index) { return kProfiles[provider_index]; }

}  // namespace

std::optional<ClassifierVerdict> gate_observation(std::uint8_t provider_index, const PageObservation& observation) {
  // The order of these tests matters: the index is checked before it reaches the profile table,
  // and the variant before it is used as a shift count.
  const bool accepted = provider_index < kProfiles.size() &&
                        static_cast<std::uint8_t>(observation.provider) == provider_index &&
                        static_cast<std::uint8_t>(observation.variant) < kPageVariantCount &&
                        (profile(provider_index).accepted_variants & variant_mask(observation.variant)) != 0;
  if (accepted) return std::nullopt;
  return verdict(ClassifierAction::Failure, AutomationErrorCode::UnsupportedPage);
}

std::optional<ClassifierVerdict> first_blocker(const PageObservation& observation, int rows) {
  // Clamping keeps the prefix inside the table; zero or a negative count gives an empty span and
  // so no blocker.
  return first_match(std::span(kBlockers).first(static_cast<std::size_t>(std::clamp(rows, 0, kBlockerRows))),
                     observation);
}

std::optional<ClassifierVerdict> first_terminal(const PageObservation& observation) {
  return first_match(kTerminals, observation);
}

ClassifierVerdict classify_prepare_for(std::uint8_t provider_index, const PageObservation& observation) {
  if (auto refused = gate_observation(provider_index, observation)) return *refused;
  if (auto blocker = first_blocker(observation, kBlockerRows)) return *blocker;
  if (auto ended = first_terminal(observation)) return *ended;
  if (!observation.has(PageBit::pre_join_page) || !observation.has(PageBit::camera_off)) {
    return verdict(ClassifierAction::KeepWaiting);
  }
  // A microphone that is still on always means KeepWaiting, even when the name field is missing
  // too, because preparation still has work to do.
  if (!observation.has(PageBit::microphone_off) || !observation.has(PageBit::bot_identity)) {
    // With the microphone off but no identity and no name field to type it into, the pre-join script cannot help.
    if (observation.has(PageBit::microphone_off) && !observation.has(PageBit::name_field)) {
      return user_action(AutomationErrorCode::UnsupportedPage);
    }
    return verdict(ClassifierAction::KeepWaiting);
  }
  return verdict(ClassifierAction::ReadyToJoin);
}

// Blocker rows are not consulted here. A refused observation returns before the tracker is
// touched, so it neither extends nor clears a run.
ClassifierVerdict classify_admission_for(std::uint8_t provider_index, const PageObservation& observation,
                                         AdmissionTracker& tracker, std::uint64_t now_ms, PageBit first_admission_bit,
                                         PageBit second_admission_bit) {
  if (auto refused = gate_observation(provider_index, observation)) return *refused;
  if (auto ended = first_terminal(observation)) {
    // This includes the waiting room verdict, so probes seen before a return to the lobby cannot
    // count towards a later admission.
    tracker.reset();
    return *ended;
  }
  if (!observation.has(first_admission_bit) || !observation.has(second_admission_bit)) {
    tracker.reset();
    return verdict(ClassifierAction::KeepWaiting);
  }
  // Testing now_ms against last_seen_ms first keeps the unsigned subtraction from wrapping if the
  // clock value goes backwards; such a probe starts a new run. A change of variant or provider
  // does too.
  const bool continues_run = tracker.provider == provider_index && tracker.variant == observation.variant &&
                             now_ms >= tracker.last_seen_ms && now_ms - tracker.last_seen_ms <= kAdmissionMaxGapMs;
  if (!continues_run) {
    // This probe becomes the first of a new run, with a count of 1 and a span of 0, so it can
    // never admit by itself.
    tracker = AdmissionTracker{now_ms, now_ms, 1, observation.variant, provider_index};
    return verdict(ClassifierAction::KeepWaiting);
  }
  tracker.last_seen_ms = now_ms;
  // Holding the count at 255 keeps it above the three-probe minimum however long the run lasts.
  if (tracker.count < 255) ++tracker.count;
  const std::uint64_t span = now_ms >= tracker.first_seen_ms ? now_ms - tracker.first_seen_ms : 0;
  // The tracker is not reset on success, so further matching probes within the gap keep returning
  // Admitted.
  if (tracker.count >= kAdmissionMinProbes && span >= kAdmissionMinSpanMs) return verdict(ClassifierAction::Admitted);
  return verdict(ClassifierAction::KeepWaiting);
}

ClassifierVerdict SharedOrderAdapter::classify_load(const PageObservation& observation) const {
  if (auto refused = gate_observation(index_, observation)) return *refused;
  // Blockers are not looked at here: a sign-in page that has finished loading is still PageLoaded.
  return verdict(observation.has(PageBit::document_ready) ? ClassifierAction::PageLoaded
                                                          : ClassifierAction::KeepWaiting);
}

ClassifierVerdict SharedOrderAdapter::classify_sign_in_check(const PageObservation& observation) const {
  if (auto refused = gate_observation(index_, observation)) return *refused;
  // Blockers in the later rows pass this check and are first reported by the prepare phase.
  if (auto blocker = first_blocker(observation, kSignInBlockerRows)) return *blocker;
  return verdict(ClassifierAction::NoSignInBlocker);
}

ClassifierVerdict SharedOrderAdapter::classify_prepare(const PageObservation& observation) const {
  return classify_prepare_for(index_, observation);
}

ClassifierVerdict SharedOrderAdapter::classify_join(const PageObservation& observation) const {
  if (auto refused = gate_observation(index_, observation)) return *refused;
  if (auto blocker = first_blocker(observation, kBlockerRows)) return *blocker;
  // Tested before the terminal rows, so a page showing join_control together with waiting_room
  // gives JoinRequested, not InWaitingRoom.
  if ((observation.bits & profile(index_).join_request_bits) != 0) return verdict(ClassifierAction::JoinRequested);
  if (auto ended = first_terminal(observation)) return *ended;
  return verdict(ClassifierAction::KeepWaiting);
}

ClassifierVerdict SharedOrderAdapter::classify_admission(const PageObservation& observation, AdmissionTracker& tracker,
                                                         std::uint64_t now_ms) const {
  // The profile is read before the gate inside classify_admission_for runs, so index_ must already
  // be a valid table index.
  const auto& own = profile(index_);
  return classify_admission_for(index_, observation, tracker, now_ms, own.first_admission_bit,
                                own.second_admission_bit);
}

// The terminal table is not used here; a page with none of these three bits, even one showing the
// waiting room, gives KeepWaiting.
ClassifierVerdict SharedOrderAdapter::classify_monitor(const PageObservation& observation) const {
  if (auto refused = gate_observation(index_, observation)) return *refused;
  if (observation.has(PageBit::meeting_ended)) return terminal(AutomationErrorCode::MeetingEnded);
  // Checked before leave_control, so a meeting page that still shows its leave control while
  // offline counts as Reconnecting.
  if (observation.has(PageBit::offline_or_reconnecting)) return verdict(ClassifierAction::Reconnecting);
  if (observation.has(PageBit::leave_control)) return verdict(ClassifierAction::InMeeting);
  return verdict(ClassifierAction::KeepWaiting);
}

ClassifierVerdict SharedOrderAdapter::classify_leave(const PageObservation& observation) const {
  if (auto refused = gate_observation(index_, observation)) return *refused;
  if (observation.has(PageBit::meeting_ended) || observation.has(PageBit::page_unloaded)) {
    return verdict(ClassifierAction::NotInMeeting);
  }
  // Outranks the outside-meeting bits: while this control is present, a prompt such as passcode
  // does not count as having left.
  if (observation.has(PageBit::leave_control_for_leave)) return verdict(ClassifierAction::LeaveControlPresent);
  if ((observation.bits & kOutsideMeetingBits) != 0) return verdict(ClassifierAction::NotInMeeting);
  // With no evidence either way, the result is a failure, so an unrecognised page is never taken
  // as a successful leave.
  return verdict(ClassifierAction::Failure, AutomationErrorCode::LeaveFailed);
}

// The enum value is used directly as the index, so the array order must follow MeetingProvider and
// the value must be 0 to 2. The adapters are function statics built once on first use, so the
// returned reference can be kept and every caller shares the same const objects.
const ProviderAdapter& provider_adapter(MeetingProvider provider) {
  static const GoogleMeetAdapter google_meet;
  static const ZoomAdapter zoom;
  static const TeamsAdapter teams;
  static const std::array<const ProviderAdapter*, 3> adapters = {&google_meet, &zoom, &teams};
  return *adapters[static_cast<std::uint8_t>(provider)];
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
