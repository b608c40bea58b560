#include "meeting_bot/meeting_tools.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornai_vizez_desktop::meeting_bot {
namespace {

TEST(MeetingTools, DetectsZoomAndTeamsByWholeNamesInAnyCaseAndNeverMeet) {
  struct Case {
    std::vector<std::string> names;
    bool zoom;
    bool teams;
  };
  const Case cases[] = {
      {{}, false, false},
      {{"bash", "chromium", "Xvfb"}, false, false},
      {{"ZoOm.ExE"}, true, false},
      {{"CptShare.exe"}, true, false},
      {{"zoom"}, true, false},
      {{"zoom.exe.bak", "zoom.ex", "xzoom.exe", "zoom "}, false, false},
      {{"MS-TEAMS.EXE"}, false, true},
      {{"Teams.exe"}, false, true},
      {{"teams"}, false, true},
      {{"ms-teams", "teams.exe.old", "microsoft-teams"}, false, false},
      {{"zoom", "ms-teams.exe", "chromium"}, true, true},
  };
  for (const auto& c : cases) {
    auto tools = meeting_tools_among(c.names);
    SCOPED_TRACE(testing::PrintToString(c.names));
    EXPECT_EQ(tools[0], (DetectedMeetingTool{"zoom", "Zoom", c.zoom, "desktop_process"}));
    EXPECT_EQ(tools[1], (DetectedMeetingTool{"teams", "Microsoft Teams", c.teams, "desktop_process"}));
    EXPECT_EQ(tools[2], (DetectedMeetingTool{"google_meet", "Google Meet", false, "not_inspected"}));
  }
}

TEST(MeetingTools, TheReplyIsAListOfThreeRecordsWithSnakeCaseKeysInTheirOrder) {
  std::vector<std::string> names = {"zoom"};
  EXPECT_EQ(meeting_tools_json(meeting_tools_among(names)).dump(),
            R"([{"tool_id":"zoom","label":"Zoom","detected":true,"source":"desktop_process"},)"
            R"({"tool_id":"teams","label":"Microsoft Teams","detected":false,"source":"desktop_process"},)"
            R"({"tool_id":"google_meet","label":"Google Meet","detected":false,"source":"not_inspected"}])");
}

}  // namespace
}  // namespace vornai_vizez_desktop::meeting_bot
