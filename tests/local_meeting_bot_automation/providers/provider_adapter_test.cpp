/*
 * Checks the verdicts that the provider adapters draw from page observations, an observation being
 * a mask of numbered bits plus a page variant and a provider. Tables of cases pair such masks with
 * the expected verdict; many masks hold several bits that compete, so the order in which an
 * adapter looks at them decides. Admission alone also carries an AdmissionTracker from probe to
 * probe, so its cases are timed sequences that share one tracker.
 */
#include "local_meeting_bot_automation/providers/provider_adapter.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

using Action = ClassifierAction;
using Code = AutomationErrorCode;
using P = MeetingProvider;
using V = PageVariant;

// Turns bit positions into a mask: bits({1, 3}) is 2 + 8 = 10. The one is 64 bits wide before the
// shift because positions go up to 35, past the width of an int.
std::uint64_t bits(std::initializer_list<int> numbers) {
  std::uint64_t value = 0;
  for (int n : numbers) value |= std::uint64_t{1} << n;
  return value;
}

ClassifierVerdict verdict(Action action, Code reason = Code{0}) { return {action, reason}; }

std::string describe(const ClassifierVerdict& v) {
  return std::to_string(static_cast<int>(v.action)) + "/" + std::to_string(static_cast<int>(v.reason));
}

enum class Phase { load, sign_in_check, prepare, join, admission, monitor, leave };
constexpr Phase kPhases[] = {Phase::load,      Phase::sign_in_check, Phase::prepare, Phase::join,
                             Phase::admission, Phase::monitor,       Phase::leave};

// Takes the adapter from the observation's own provider, so a case run through here can fail the
// gate only by its variant. The tracker and now_ms reach admission alone.
ClassifierVerdict classify(Phase phase, const PageObservation& observation, AdmissionTracker& tracker,
                           std::uint64_t now_ms = 0) {
  const auto& adapter = provider_adapter(observation.provider);
  switch (phase) {
    case Phase::load: return adapter.classify_load(observation);
    case Phase::sign_in_check: return adapter.classify_sign_in_check(observation);
    case Phase::prepare: return adapter.classify_prepare(observation);
    case Phase::join: return adapter.classify_join(observation);
    case Phase::admission: return adapter.classify_admission(observation, tracker, now_ms);
    case Phase::monitor: return adapter.classify_monitor(observation);
    case Phase::leave: return adapter.classify_leave(observation);
  }
  // Reached only by a value outside the enum, as the switch returns for each of the seven phases.
  return {};
}

TEST(ProviderAdapters, TheTableHoldsEachProvidersAdapterAtItsIndex) {
  for (auto provider : {P::GoogleMeet, P::Zoom, P::Teams}) {
    EXPECT_EQ(provider_adapter(provider).provider_index(), static_cast<std::uint8_t>(provider));
  }
  // The index is only what an adapter says of itself, so the type is checked too; a pointer cast
  // to the wrong class gives null.
  EXPECT_NE(dynamic_cast<const GoogleMeetAdapter*>(&provider_adapter(P::GoogleMeet)), nullptr);
  EXPECT_NE(dynamic_cast<const ZoomAdapter*>(&provider_adapter(P::Zoom)), nullptr);
  EXPECT_NE(dynamic_cast<const TeamsAdapter*>(&provider_adapter(P::Teams)), nullptr);
}

TEST(ProviderAdapters, TheGateRefusesAnotherProvidersObservationInEveryPhaseAndLeavesTheTrackerAlone) {
  struct Accepted {
    P adapter;
    std::vector<V> variants;
  };
  // Seven pairs of provider and variant pass; every other combination tried below must be refused.
  // A sign-in page belongs to one provider: zoom_sign_in passes the Zoom adapter, and only when
  // the observed provider is Zoom as well.
  const std::vector<Accepted> accepted = {
      {P::GoogleMeet, {V::consumer, V::workspace, V::google_sign_in}},
      {P::Zoom, {V::web_client, V::zoom_sign_in}},
      {P::Teams, {V::web_v2, V::microsoft_sign_in}},
  };
  const ClassifierVerdict refused = verdict(Action::Failure, Code::UnsupportedPage);
  for (const auto& a : accepted) {
    const auto& adapter = provider_adapter(a.adapter);
    for (auto observed_provider : {P::GoogleMeet, P::Zoom, P::Teams}) {
      for (std::uint8_t v = 0; v < kPageVariantCount; ++v) {
        auto variant = static_cast<V>(v);
        const bool passes = observed_provider == a.adapter &&
                            std::find(a.variants.begin(), a.variants.end(), variant) != a.variants.end();
        // Every bit set, so that any step before the gate would answer something else.
        const PageObservation observation{kPageBitsLimit - 1, variant, observed_provider};
        SCOPED_TRACE("adapter " + std::to_string(adapter.provider_index()) + ", observed provider " +
                     std::to_string(static_cast<int>(observed_provider)) + ", variant " + std::to_string(v));
        // Starts with non-default contents, so that a reset as well as an update would show
        // against the copy.
        AdmissionTracker tracker{100, 200, 2, variant, adapter.provider_index()};
        const AdmissionTracker before = tracker;
        const ClassifierVerdict verdicts[] = {
            adapter.classify_load(observation),        adapter.classify_sign_in_check(observation),
            adapter.classify_prepare(observation),     adapter.classify_join(observation),
            adapter.classify_admission(observation, tracker, 300), adapter.classify_monitor(observation),
            adapter.classify_leave(observation),
        };
        for (const auto& got : verdicts) {
          // Works both ways: a refused observation must give UnsupportedPage in all seven calls,
          // an accepted one in none of them.
          EXPECT_EQ(got == refused, !passes) << describe(got);
        }
        if (!passes) {
          EXPECT_EQ(tracker, before);
        }
      }
    }
  }
  // The shared bodies gate on the index they are given, which must name a provider.
  AdmissionTracker tracker;
  // Bits 22 and 23 on web_client are the pair that Zoom's admission counts, so the refusals below
  // come from the index: 0 is not Zoom's, and 3 and 255 lie beyond the three providers.
  const PageObservation zoom{bits({22, 23}), V::web_client, P::Zoom};
  EXPECT_EQ(classify_prepare_for(0, zoom), refused);
  EXPECT_EQ(classify_prepare_for(3, zoom), refused);
  EXPECT_EQ(classify_admission_for(255, zoom, tracker, 0, PageBit::leave_control, PageBit::media_active), refused);
  EXPECT_EQ(tracker, AdmissionTracker{});
}

TEST(ProviderAdapters, BlockerAndTerminalListsTakeTheirFirstMatchingRow) {
  struct Case {
    std::uint64_t bits;
    std::optional<ClassifierVerdict> blocker;   // all six rows
    std::optional<ClassifierVerdict> sign_in;   // the first four
    std::optional<ClassifierVerdict> terminal;
  };
  const auto user = [](Code c) { return verdict(Action::UserActionRequired, c); };
  const auto end = [](Code c) { return verdict(Action::Terminal, c); };
  // Pairs of matching bits pin the order of the rows. In the terminal list 32 beats 14, 14 beats
  // 34, 34 beats 10, 33 beats 12, 12 beats 13, 13 beats 11 and 11 beats 9. Among the blockers 18
  // comes before 17, 17 before 16, and 20 before 30. The last case sets each bit from 0 to 35 that
  // no list uses and expects no match.
  const std::vector<Case> cases = {
      {bits({18}), user(Code::CaptchaRequired), user(Code::CaptchaRequired), std::nullopt},
      {bits({18, 16, 17}), user(Code::CaptchaRequired), user(Code::CaptchaRequired), std::nullopt},
      {bits({17, 16}), user(Code::MfaRequired), user(Code::MfaRequired), std::nullopt},
      {bits({15}), user(Code::SignInRequired), user(Code::SignInRequired), std::nullopt},
      {bits({16}), user(Code::SignInRequired), user(Code::SignInRequired), std::nullopt},
      {bits({31}), user(Code::SignInRequired), user(Code::SignInRequired), std::nullopt},
      {bits({19}), user(Code::ConsentRequired), user(Code::ConsentRequired), std::nullopt},
      {bits({20, 30}), user(Code::ConsentRequired), user(Code::ConsentRequired), std::nullopt},
      {bits({30}), user(Code::SignInRequired), std::nullopt, std::nullopt},
      {bits({28}), user(Code::ConsentRequired), std::nullopt, std::nullopt},
      {bits({29}), user(Code::ConsentRequired), std::nullopt, std::nullopt},
      {bits({32, 14, 9}), std::nullopt, std::nullopt, user(Code::BrowserPolicyBlocked)},
      {bits({14, 34}), std::nullopt, std::nullopt, end(Code::ExternalBotBlocked)},
      {bits({34, 10}), std::nullopt, std::nullopt, end(Code::BrowserPolicyBlocked)},
      {bits({10}), std::nullopt, std::nullopt, end(Code::JoinRejected)},
      {bits({33, 12}), std::nullopt, std::nullopt, end(Code::JoinRejected)},
      {bits({12, 13}), std::nullopt, std::nullopt, end(Code::MeetingNotFound)},
      {bits({13, 11}), std::nullopt, std::nullopt, end(Code::MeetingEnded)},
      // "waiting for the host to start" sets both 9 and 11: not a lobby.
      {bits({9, 11}), std::nullopt, std::nullopt, user(Code::MeetingNotStarted)},
      {bits({9}), std::nullopt, std::nullopt, verdict(Action::InWaitingRoom)},
      {bits({0, 1, 2, 3, 4, 5, 6, 7, 8, 21, 22, 23, 24, 25, 26, 27, 35}), std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    const PageObservation observation{c.bits, V::consumer, P::GoogleMeet};
    EXPECT_EQ(first_blocker(observation, kBlockerRows), c.blocker);
    // The shorter list has no rows for bits 28 to 30: {30} asks for a sign-in from the full list
    // and gives nothing here.
    EXPECT_EQ(first_blocker(observation, kSignInBlockerRows), c.sign_in);
    EXPECT_EQ(first_terminal(observation), c.terminal);
  }
}

// Prepare takes blockers and terminal states ahead of its own checks, then wants bit 1, the media
// bits 2 and 3, and last the identity bit 4. While 4 is missing, a name field (35) means waiting,
// but a join control (5) without that field means UnsupportedPage. The media check comes before
// this: {1, 2, 5} waits because 3 is missing, while {1, 2, 3, 5} is UnsupportedPage.
TEST(ProviderAdapters, EachPhaseDecidesInItsOwnOrder) {
  struct Case {
    std::string name;
    Phase phase;
    P provider;
    V variant;
    std::uint64_t bits;
    ClassifierVerdict expected;
  };
  const auto user = [](Code c) { return verdict(Action::UserActionRequired, c); };
  const auto end = [](Code c) { return verdict(Action::Terminal, c); };
  const auto wait = verdict(Action::KeepWaiting);
  // The mask is 2 + 4 + 8 = 14: pre-join page, camera off, microphone off. Cases below leave out
  // one of the three at a time and expect KeepWaiting.
  const std::uint64_t pre_join_media_off = bits({1, 2, 3});
  // Join looks for blockers, then for the join request, then for terminal states: {28, 5} asks for
  // consent, while {5, 10} is JoinRequested. Bit 6 counts as a request on Google Meet only.
  // Monitor takes 13 and 25 ahead of 22 and answers KeepWaiting to other terminal bits. Leave
  // takes 13 or 27 ahead of the leave control 26, and 26 ahead of the bits that show the bot
  // outside, so {26, 1, 9} is LeaveControlPresent. With none of these it is LeaveFailed.
  const std::vector<Case> cases = {
      {"load: ready", Phase::load, P::Zoom, V::web_client, bits({0}), verdict(Action::PageLoaded)},
      {"load: not yet", Phase::load, P::Zoom, V::zoom_sign_in, bits({1, 22}), wait},

      {"sign-in: captcha beside sign-in", Phase::sign_in_check, P::GoogleMeet, V::google_sign_in, bits({18, 16}),
       user(Code::CaptchaRequired)},
      {"sign-in: work or school account", Phase::sign_in_check, P::Teams, V::microsoft_sign_in, bits({31}),
       user(Code::SignInRequired)},
      {"sign-in: ignores 28 to 30", Phase::sign_in_check, P::Zoom, V::web_client, bits({28, 29, 30}),
       verdict(Action::NoSignInBlocker)},
      {"sign-in: ignores terminal states", Phase::sign_in_check, P::Teams, V::web_v2, bits({13, 14, 9}),
       verdict(Action::NoSignInBlocker)},

      {"prepare: captcha beside sign-in", Phase::prepare, P::Zoom, V::web_client, bits({18, 16}),
       user(Code::CaptchaRequired)},
      {"prepare: passcode", Phase::prepare, P::Zoom, V::web_client, bits({30}) | pre_join_media_off,
       user(Code::SignInRequired)},
      {"prepare: allow media prompt", Phase::prepare, P::Teams, V::web_v2, bits({28}), user(Code::ConsentRequired)},
      {"prepare: registration", Phase::prepare, P::Zoom, V::web_client, bits({29}), user(Code::ConsentRequired)},
      {"prepare: browser join disabled", Phase::prepare, P::Zoom, V::web_client, bits({32}),
       user(Code::BrowserPolicyBlocked)},
      {"prepare: host has not started", Phase::prepare, P::GoogleMeet, V::consumer, bits({9, 11}),
       user(Code::MeetingNotStarted)},
      {"prepare: waiting room", Phase::prepare, P::Teams, V::web_v2, bits({9}) | pre_join_media_off,
       verdict(Action::InWaitingRoom)},
      {"prepare: not a pre-join page yet", Phase::prepare, P::GoogleMeet, V::consumer, bits({0, 2, 3}), wait},
      {"prepare: camera on", Phase::prepare, P::GoogleMeet, V::consumer, bits({1, 3, 4, 35}), wait},
      {"prepare: microphone on", Phase::prepare, P::GoogleMeet, V::consumer, bits({1, 2, 35}), wait},
      {"prepare: microphone on and no name field", Phase::prepare, P::Teams, V::web_v2, bits({1, 2, 5}), wait},
      {"prepare: name field, no identity", Phase::prepare, P::GoogleMeet, V::consumer,
       pre_join_media_off | bits({35}), wait},
      {"prepare: join control, no name field", Phase::prepare, P::GoogleMeet, V::workspace,
       pre_join_media_off | bits({5}), user(Code::UnsupportedPage)},
      {"prepare: identity in place", Phase::prepare, P::GoogleMeet, V::consumer,
       pre_join_media_off | bits({4, 35}), verdict(Action::ReadyToJoin)},
      {"prepare: identity confirmed without a name field", Phase::prepare, P::Teams, V::web_v2,
       pre_join_media_off | bits({4, 5}), verdict(Action::ReadyToJoin)},

      {"join: captcha beside sign-in", Phase::join, P::Teams, V::web_v2, bits({18, 16, 5}),
       user(Code::CaptchaRequired)},
      {"join: consent prompt before the join control", Phase::join, P::Zoom, V::web_client, bits({28, 5}),
       user(Code::ConsentRequired)},
      {"join: ask to join on Google Meet", Phase::join, P::GoogleMeet, V::consumer, bits({6}),
       verdict(Action::JoinRequested)},
      {"join: ask to join on Zoom", Phase::join, P::Zoom, V::web_client, bits({6}), wait},
      {"join: ask to join on Teams", Phase::join, P::Teams, V::web_v2, bits({6}), wait},
      {"join: join control on Teams", Phase::join, P::Teams, V::web_v2, bits({5}), verdict(Action::JoinRequested)},
      {"join: the join request comes before the terminal list", Phase::join, P::Zoom, V::web_client, bits({5, 10}),
       verdict(Action::JoinRequested)},
      {"join: bots not allowed", Phase::join, P::Zoom, V::web_client, bits({14}), end(Code::ExternalBotBlocked)},
      {"join: host has not started", Phase::join, P::Teams, V::web_v2, bits({9, 11}),
       user(Code::MeetingNotStarted)},
      {"join: nothing yet", Phase::join, P::GoogleMeet, V::workspace, bits({0, 1}), wait},

      {"admission: host has not started", Phase::admission, P::Zoom, V::web_client, bits({9, 11, 22, 23}),
       user(Code::MeetingNotStarted)},
      {"admission: meeting full", Phase::admission, P::Teams, V::web_v2, bits({33, 22, 24}),
       end(Code::JoinRejected)},
      {"admission: ignores captcha and sign-in", Phase::admission, P::Zoom, V::web_client, bits({18, 16}), wait},

      {"monitor: ended beside a leave control", Phase::monitor, P::GoogleMeet, V::consumer, bits({13, 22}),
       end(Code::MeetingEnded)},
      {"monitor: reconnecting", Phase::monitor, P::Zoom, V::web_client, bits({25, 22}),
       verdict(Action::Reconnecting)},
      {"monitor: in the meeting", Phase::monitor, P::Teams, V::web_v2, bits({22, 26}), verdict(Action::InMeeting)},
      {"monitor: ignores captcha and sign-in", Phase::monitor, P::Zoom, V::web_client, bits({18, 16}), wait},
      {"monitor: ignores other terminal bits", Phase::monitor, P::Zoom, V::web_client, bits({14, 10}), wait},

      {"leave: ended", Phase::leave, P::GoogleMeet, V::consumer, bits({13, 26}), verdict(Action::NotInMeeting)},
      {"leave: page unloaded", Phase::leave, P::GoogleMeet, V::consumer, bits({27, 26}),
       verdict(Action::NotInMeeting)},
      {"leave: leave control", Phase::leave, P::Zoom, V::web_client, bits({26, 1, 9}),
       verdict(Action::LeaveControlPresent)},
      {"leave: nothing listed", Phase::leave, P::Teams, V::web_v2, bits({0, 2, 3, 4, 5, 6, 7, 8, 21, 22, 23, 24, 25, 35}),
       verdict(Action::Failure, Code::LeaveFailed)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With a fresh tracker and a single probe at time 0, no admission case can reach Admitted;
    // those cases test what is decided before the counting.
    AdmissionTracker tracker;
    auto got = classify(c.phase, PageObservation{c.bits, c.variant, c.provider}, tracker);
    EXPECT_EQ(got, c.expected) << describe(got) << " expected " << describe(c.expected);
  }
  // Each bit that shows the bot outside the meeting answers the leave classifier alone.
  for (int bit : {1, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 28, 29, 30, 31, 32, 33, 34}) {
    SCOPED_TRACE(bit);
    // Bits 13 and 27 are not in the loop because the table has them beside 26. Together with 26
    // and the 14 bits of the "nothing listed" case, these 19 account for every position from 0 to
    // 35.
    EXPECT_EQ(provider_adapter(P::Zoom).classify_leave({bits({bit}), V::web_client, P::Zoom}),
              verdict(Action::NotInMeeting));
  }
}

// A run is made of consecutive probes that show both bits on one variant, with gaps of at most
// 2000 ms and a clock that does not step back. At 0, 700 and 1400 the count is three but the span
// only 1400, so the probe at 2100 is the first to admit. At 0, 2100 and 4200 each gap is too long,
// and the count never gets past one.
TEST(ProviderAdapters, AdmissionNeedsThreeCloseProbesOfOnePageSpanningAtLeast1500Ms) {
  struct Probe {
    std::uint64_t now_ms;
    std::uint64_t bits;
    V variant;
    Action expected;
  };
  struct Case {
    std::string name;
    P provider;
    std::vector<Probe> probes;
  };
  const auto KW = Action::KeepWaiting;
  const auto IN = Action::Admitted;
  // Bit 22 is common to all three; the second bit depends on the provider. One provider's pair
  // does not serve another: Zoom with 21 and 22 keeps waiting, as does Teams with 22 and 23.
  const std::uint64_t meet = bits({21, 22});
  const std::uint64_t zoom = bits({22, 23});
  const std::uint64_t teams = bits({22, 24});
  const V c = V::consumer;
  // A probe that breaks a run by its variant or clock is itself the first of the next: after the
  // step back, 900, 1700 and 2500 make three probes over 1600 ms. A probe that lacks a bit or is
  // terminal counts for nothing, so the new run starts at 1600 and admits at 3200, not at 2400.
  // Bit 9 answers InWaitingRoom ahead of the count, so Zoom's full pair does not admit while it is
  // set.
  const std::vector<Case> cases = {
      {"0, 800, 1600", P::GoogleMeet, {{0, meet, c, KW}, {800, meet, c, KW}, {1600, meet, c, IN}}},
      {"0, 700, 1400, 2100",
       P::GoogleMeet,
       {{0, meet, c, KW}, {700, meet, c, KW}, {1400, meet, c, KW}, {2100, meet, c, IN}}},
      {"0, 2100, 4200", P::GoogleMeet, {{0, meet, c, KW}, {2100, meet, c, KW}, {4200, meet, c, KW}}},
      {"gaps of exactly 2000", P::GoogleMeet, {{0, meet, c, KW}, {2000, meet, c, KW}, {4000, meet, c, IN}}},
      {"a span of exactly 1500", P::GoogleMeet, {{0, meet, c, KW}, {750, meet, c, KW}, {1500, meet, c, IN}}},
      {"stays admitted", P::GoogleMeet,
       {{0, meet, c, KW}, {800, meet, c, KW}, {1600, meet, c, IN}, {2400, meet, c, IN}}},
      {"a probe without both bits restarts the run",
       P::GoogleMeet,
       {{0, meet, c, KW},
        {800, bits({22}), c, KW},
        {1600, meet, c, KW},
        {2400, meet, c, KW},
        {3200, meet, c, IN}}},
      {"a variant change restarts the run",
       P::GoogleMeet,
       {{0, meet, c, KW},
        {800, meet, V::workspace, KW},
        {1600, meet, c, KW},
        {2400, meet, c, KW},
        {3200, meet, c, IN}}},
      {"a step back of the clock restarts the run",
       P::GoogleMeet,
       {{1000, meet, c, KW}, {1800, meet, c, KW}, {900, meet, c, KW}, {1700, meet, c, KW}, {2500, meet, c, IN}}},
      {"a terminal state ends the run",
       P::GoogleMeet,
       {{0, meet, c, KW},
        {800, meet | bits({12}), c, Action::Terminal},
        {1600, meet, c, KW},
        {2400, meet, c, KW},
        {3200, meet, c, IN}}},
      {"a lobby that still shows the pre-join page",
       P::GoogleMeet,
       {{0, bits({1, 22}), c, KW}, {800, bits({1, 22}), c, KW}, {1600, bits({1, 22}), c, KW},
        {2400, bits({1, 22}), c, KW}, {3200, bits({1, 22}), c, KW}}},
      {"a Zoom waiting room with the meeting's controls",
       P::Zoom,
       {{0, zoom | bits({9}), V::web_client, Action::InWaitingRoom},
        {800, zoom | bits({9}), V::web_client, Action::InWaitingRoom},
        {1600, zoom | bits({9}), V::web_client, Action::InWaitingRoom},
        {2400, zoom | bits({9}), V::web_client, Action::InWaitingRoom}}},
      {"Zoom", P::Zoom, {{0, zoom, V::web_client, KW}, {800, zoom, V::web_client, KW}, {1600, zoom, V::web_client, IN}}},
      {"Zoom without media", P::Zoom,
       {{0, bits({21, 22}), V::web_client, KW}, {800, bits({21, 22}), V::web_client, KW},
        {1600, bits({21, 22}), V::web_client, KW}}},
      {"Teams", P::Teams, {{0, teams, V::web_v2, KW}, {800, teams, V::web_v2, KW}, {1600, teams, V::web_v2, IN}}},
      {"Teams without its self tile", P::Teams,
       {{0, zoom, V::web_v2, KW}, {800, zoom, V::web_v2, KW}, {1600, zoom, V::web_v2, KW}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto& adapter = provider_adapter(k.provider);
    // Shared by the probes of one case and renewed for the next, so that a run builds up within a
    // case only.
    AdmissionTracker tracker;
    for (const auto& probe : k.probes) {
      SCOPED_TRACE(probe.now_ms);
      auto got = adapter.classify_admission({probe.bits, probe.variant, k.provider}, tracker, probe.now_ms);
      // Only the action is compared; the Terminal probe also has a reason, which Probe does not
      // hold.
      EXPECT_EQ(got.action, probe.expected) << describe(got);
    }
  }
}

// Probes 100 ms apart never break the run, so 300 of them go past 255, the most a byte can hold. A
// byte that wrapped would end at 300 - 256 = 44 and pass through 0, 1 and 2 on the way, too few
// for admission. As 44 would still admit, the last verdict alone would not show the wrap, and the
// count is checked as well.
TEST(ProviderAdapters, TheAdmissionCountSaturates) {
  const auto& adapter = provider_adapter(P::Teams);
  AdmissionTracker tracker;
  ClassifierVerdict last;
  for (std::uint64_t i = 0; i < 300; ++i) {
    last = adapter.classify_admission({bits({22, 24}), V::web_v2, P::Teams}, tracker, i * 100);
  }
  EXPECT_EQ(tracker.count, 255);
  EXPECT_EQ(last.action, Action::Admitted);
}

}  // namespace
}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
