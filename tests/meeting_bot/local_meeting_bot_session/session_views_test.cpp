/*
 * Pins the JSON text that the session views write, so that a change in key order, spacing or
 * naming shows up as a failure. The first two tests bring a session world into a started or
 * restored state and compare the written text with golden files. The other two call the name
 * function and the snapshot writer directly, with values picked by hand.
 */
#include "meeting_bot/local_meeting_bot_session/session_views.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/build_paths.hpp"
#include "support/session_world.hpp"
#include "support/file_tree.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

std::string golden(std::string_view name) {
  const std::filesystem::path tests = test_support::build_paths::kTestsSource;
  return test_support::read_file(tests / "meeting_bot/local_meeting_bot_session/golden" / name);
}

TEST(SessionViews, WriteTheStartViewAndItsSnapshotByteForByte) {
  testing::SessionWorld world;
  auto view = world.start(testing::valid_start_request());
  ASSERT_TRUE(view) << view.error().code;
  EXPECT_EQ(write_session_start_view(*view), golden("start_view.json"));

  // Depends on the start above, which gave the world's first session this fixed id.
  auto snapshot = world.manager.lookup(testing::kFirstId);
  ASSERT_TRUE(snapshot) << snapshot.error().code;
  EXPECT_EQ(write_session_snapshot(*snapshot), golden("snapshot.json"));
}

TEST(SessionViews, ShowTheRecordingBotNameForARestoredPreauthorizedSession) {
  testing::SessionWorld world;
  auto snapshot = world.manager.restore_from_ledger(testing::valid_ledger());
  ASSERT_TRUE(snapshot) << snapshot.error().code;
  EXPECT_EQ(write_session_snapshot(*snapshot), golden("restored_snapshot.json"));
}

TEST(SessionViews, NameTheBotByItsRecordingPolicy) {
  EXPECT_EQ(botDisplayName(RecordingPolicy::Manual), "VornAI Daruv Bot");
  EXPECT_EQ(botDisplayName(RecordingPolicy::Manual).size(), 16u);
  // The literal is split because a hex escape takes in every hex digit that follows: with "Bot"
  // joined on, the B would become part of \xB3. The size below counts bytes: 13 + 6 + 3 = 22.
  EXPECT_EQ(botDisplayName(RecordingPolicy::Preauthorized),
            "VornAI Daruv \xE9\x8C\xB2\xE9\x9F\xB3"
            "Bot");
  EXPECT_EQ(botDisplayName(RecordingPolicy::Preauthorized).size(), 22u);
}

TEST(SessionViews, WriteEveryWarningInStoredOrderAndTheLargestSequenceAsAPlainInteger) {
  LocalMeetingBotSessionSnapshot s;
  s.session_id = std::string(testing::kFirstId);
  s.state = LocalMeetingBotSessionState::StoppedWithWarnings;
  // Neither sorted nor free of repeats, so a writer that sorted or merged the codes would fail
  // here.
  s.warning_codes = {MeetingBotFailureCode::BrowserCleanupFailed, MeetingBotFailureCode::LeaveFailed,
                     MeetingBotFailureCode::BrowserCleanupFailed};
  // Too large for a double to hold exactly, so a detour through floating point would change the
  // digits.
  s.sequence = UINT64_MAX;
  const auto text = write_session_snapshot(s);
  EXPECT_NE(text.find(R"("warningCodes":["browser_cleanup_failed","leave_failed","browser_cleanup_failed"])"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with(R"("sequence":18446744073709551615})")) << text;
}

}  // namespace
}  // namespace vornai_vizez_desktop::meeting_bot
