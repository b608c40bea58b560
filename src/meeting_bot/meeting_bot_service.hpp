#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "local_meeting_bot_automation/protocol/meeting_provider.hpp"

namespace vornai_vizez_desktop::meeting_bot {

// Every command of the meeting bot serves the main window only, whatever the grants let through.
inline constexpr std::string_view kMeetingBotCommandNotAllowed = "meeting_bot_command_not_allowed";

// The meeting services a bot session can join, in their wire order.
enum class MeetingBotService : std::uint8_t { Zoom = 0, GoogleMeet = 1, Teams = 2 };

constexpr std::string_view meeting_bot_service_name(MeetingBotService service) {
  switch (service) {
    case MeetingBotService::Zoom:
      return "zoom";
    case MeetingBotService::GoogleMeet:
      return "google_meet";
    case MeetingBotService::Teams:
      return "teams";
  }
  return "";
}

constexpr std::optional<MeetingBotService> parse_meeting_bot_service(std::string_view name) {
  for (auto service : {MeetingBotService::Zoom, MeetingBotService::GoogleMeet, MeetingBotService::Teams}) {
    if (meeting_bot_service_name(service) == name) return service;
  }
  return std::nullopt;
}

// The provider a service's worker drives.
constexpr local_meeting_bot_automation::MeetingProvider meeting_provider_of(MeetingBotService service) {
  using local_meeting_bot_automation::MeetingProvider;
  switch (service) {
    case MeetingBotService::Zoom:
      return MeetingProvider::Zoom;
    case MeetingBotService::GoogleMeet:
      return MeetingProvider::GoogleMeet;
    case MeetingBotService::Teams:
      return MeetingProvider::Teams;
  }
  return MeetingProvider::Zoom;
}

}  // namespace vornai_vizez_desktop::meeting_bot
