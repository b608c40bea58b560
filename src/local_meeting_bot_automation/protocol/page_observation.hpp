#pragma once

#include <cstdint>

#include "local_meeting_bot_automation/protocol/meeting_provider.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// The kind of page the probe recognised. The probe's answer and the worker pipe carry another number: `none` is 0
// there and every other value is its own value + 1.
enum class PageVariant : std::uint8_t {
  consumer = 0,
  workspace = 1,
  web_client = 2,
  web_v2 = 3,
  google_sign_in = 4,
  zoom_sign_in = 5,
  microsoft_sign_in = 6,
  none = 7,
};

inline constexpr std::uint8_t kPageVariantCount = 8;

constexpr std::uint8_t page_variant_wire_code(PageVariant variant) {
  return variant == PageVariant::none ? 0 : static_cast<std::uint8_t>(static_cast<std::uint8_t>(variant) + 1);
}

// The status bits of a page observation, by bit number.
enum class PageBit : std::uint8_t {
  document_ready = 0,
  pre_join_page = 1,
  camera_off = 2,
  microphone_off = 3,
  bot_identity = 4,
  join_control = 5,
  ask_to_join_control = 6,
  browser_join_control = 7,
  continue_in_browser_control = 8,
  waiting_room = 9,
  join_denied = 10,
  host_not_started = 11,
  meeting_not_found = 12,
  meeting_ended = 13,
  bots_not_allowed = 14,
  choose_account = 15,
  sign_in = 16,
  second_factor = 17,
  captcha = 18,
  terms_prompt = 19,
  recording_consent_prompt = 20,
  not_pre_join_page = 21,
  leave_control = 22,
  media_active = 23,
  self_tile = 24,
  offline_or_reconnecting = 25,
  // Set exactly when `leave_control` is; the leave classifier reads this one.
  leave_control_for_leave = 26,
  page_unloaded = 27,
  allow_media_prompt = 28,
  registration_required = 29,
  passcode = 30,
  work_or_school_sign_in = 31,
  browser_join_disabled = 32,
  meeting_full = 33,
  blocked_by_organisation = 34,
  name_field = 35,
};

// Status bits are always below this: bits 36 to 63 are never set.
inline constexpr std::uint64_t kPageBitsLimit = std::uint64_t{1} << 36;

constexpr std::uint64_t page_bit_mask(PageBit bit) { return std::uint64_t{1} << static_cast<unsigned>(bit); }

// One page probe's result. The provider is always the session's, never read from the page.
struct PageObservation {
  std::uint64_t bits = 0;
  PageVariant variant = PageVariant::none;
  MeetingProvider provider = MeetingProvider::GoogleMeet;

  constexpr bool has(PageBit bit) const { return (bits & page_bit_mask(bit)) != 0; }

  friend bool operator==(const PageObservation&, const PageObservation&) = default;
};

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
