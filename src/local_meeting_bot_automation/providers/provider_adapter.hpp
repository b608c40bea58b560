#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "local_meeting_bot_automation/protocol/meeting_provider.hpp"
#include "local_meeting_bot_automation/protocol/page_observation.hpp"
#include "local_meeting_bot_automation/providers/classifier_verdict.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

inline constexpr std::uint8_t kNoAdmissionRun = 255;

// The evidence of admission across probes, owned by whoever drives one session run (the worker and the session
// supervisor each keep their own). A provider of `kNoAdmissionRun` means no run; that is also how a caller resets it.
struct AdmissionTracker {
  std::uint64_t first_seen_ms = 0;
  std::uint64_t last_seen_ms = 0;
  std::uint8_t count = 0;
  PageVariant variant = PageVariant::none;
  std::uint8_t provider = kNoAdmissionRun;

  void reset() { provider = kNoAdmissionRun; }

  friend bool operator==(const AdmissionTracker&, const AdmissionTracker&) = default;
};

// Turns one page observation into a verdict for the phase the session is in. Stateless and pure, so the worker and
// the session supervisor, on either side of the pipe, decide alike.
class ProviderAdapter {
 public:
  virtual ~ProviderAdapter() = default;

  virtual std::uint8_t provider_index() const = 0;
  virtual ClassifierVerdict classify_load(const PageObservation& observation) const = 0;
  virtual ClassifierVerdict classify_sign_in_check(const PageObservation& observation) const = 0;
  virtual ClassifierVerdict classify_prepare(const PageObservation& observation) const = 0;
  virtual ClassifierVerdict classify_join(const PageObservation& observation) const = 0;
  // `now_ms` is the caller's monotonic clock; the tracker is read and updated.
  virtual ClassifierVerdict classify_admission(const PageObservation& observation, AdmissionTracker& tracker,
                                               std::uint64_t now_ms) const = 0;
  virtual ClassifierVerdict classify_monitor(const PageObservation& observation) const = 0;
  virtual ClassifierVerdict classify_leave(const PageObservation& observation) const = 0;
};

// The three providers share one decision order and differ only in the page variants they accept, the bits that
// prove a join request and the two bits that prove admission, all picked by the provider index.
class SharedOrderAdapter : public ProviderAdapter {
 public:
  std::uint8_t provider_index() const final { return index_; }
  ClassifierVerdict classify_load(const PageObservation& observation) const final;
  ClassifierVerdict classify_sign_in_check(const PageObservation& observation) const final;
  ClassifierVerdict classify_prepare(const PageObservation& observation) const final;
  ClassifierVerdict classify_join(const PageObservation& observation) const final;
  ClassifierVerdict classify_admission(const PageObservation& observation, AdmissionTracker& tracker,
                                       std::uint64_t now_ms) const final;
  ClassifierVerdict classify_monitor(const PageObservation& observation) const final;
  ClassifierVerdict classify_leave(const PageObservation& observation) const final;

 protected:
  explicit constexpr SharedOrderAdapter(MeetingProvider provider) : index_(static_cast<std::uint8_t>(provider)) {}

 private:
  std::uint8_t index_;
};

class GoogleMeetAdapter final : public SharedOrderAdapter {
 public:
  constexpr GoogleMeetAdapter() : SharedOrderAdapter(MeetingProvider::GoogleMeet) {}
};

class ZoomAdapter final : public SharedOrderAdapter {
 public:
  constexpr ZoomAdapter() : SharedOrderAdapter(MeetingProvider::Zoom) {}
};

class TeamsAdapter final : public SharedOrderAdapter {
 public:
  constexpr TeamsAdapter() : SharedOrderAdapter(MeetingProvider::Teams) {}
};

// The table indexed by `MeetingProvider`; each of its three values has its adapter.
const ProviderAdapter& provider_adapter(MeetingProvider provider);

// The gate that opens every classifier: `Failure` with `UnsupportedPage` unless the observation is of this
// provider and of one of its page variants (`none` is nobody's).
std::optional<ClassifierVerdict> gate_observation(std::uint8_t provider_index, const PageObservation& observation);

// Blocker list B, first match, its first `rows` rows (the sign-in check reads four, prepare and join all six).
inline constexpr int kBlockerRows = 6;
inline constexpr int kSignInBlockerRows = 4;
std::optional<ClassifierVerdict> first_blocker(const PageObservation& observation, int rows);

// Terminal list T, first match.
std::optional<ClassifierVerdict> first_terminal(const PageObservation& observation);

// The shared bodies of the prepare and admission classifiers.
ClassifierVerdict classify_prepare_for(std::uint8_t provider_index, const PageObservation& observation);
ClassifierVerdict classify_admission_for(std::uint8_t provider_index, const PageObservation& observation,
                                         AdmissionTracker& tracker, std::uint64_t now_ms, PageBit first_admission_bit,
                                         PageBit second_admission_bit);

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
