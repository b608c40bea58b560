#include "meeting_bot/meeting_bot_handoff/meeting_bot_handoff.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "meeting_bot/meeting_bot_handoff/handoff_world.hpp"
#include "platform/thread.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

using namespace testing;

struct World {
  platform::ManualClock clock{true, 1'767'225'600'000};
  ScriptedNetwork scripted;
  MeetingBotHandoff handoff{clock, scripted.network()};

  // One exchange through the listener thread; the answer's status, or 0 for a close without one.
  int post_through_listener(std::string request) {
    auto peer = std::make_shared<ScriptedPeer>(clock, std::deque<PeerStep>{send(std::move(request))});
    scripted.arrive({platform::AcceptOutcome::connection, true, peer});
    EXPECT_TRUE(scripted.wait_idle());
    return peer->written.empty() ? 0 : std::stoi(peer->written.substr(9, 3));
  }
  std::string post_with(std::string_view code) {
    return post(kValidBody, "Bearer " + std::string(code));
  }
};

TEST(MeetingBotHandoff, StartFailuresLeaveItClosed) {
  struct Case {
    std::string name;
    bool random_fails;
    std::optional<platform::ListenFailure> listen_failure;
    std::int64_t wall_start_ms;
    std::string_view error;
  };
  const std::vector<Case> cases = {
      {"random", true, std::nullopt, 1'767'225'600'000, kHandoffRandomUnavailable},
      {"port", false, platform::ListenFailure::bind, 1'767'225'600'000, kHandoffPortUnavailable},
      {"non-blocking mode", false, platform::ListenFailure::nonblocking, 1'767'225'600'000, kHandoffUnavailable},
      {"clock before 1970", false, std::nullopt, -1, kHandoffUnavailable},
  };
  for (const auto& c : cases) {
    platform::ManualClock clock(true, c.wall_start_ms);
    ScriptedNetwork scripted;
    scripted.random_fails = c.random_fails;
    scripted.listen_failure = c.listen_failure;
    MeetingBotHandoff handoff(clock, scripted.network());
    auto started = handoff.start(handoff_settings());
    ASSERT_FALSE(started) << c.name;
    EXPECT_EQ(started.error().code, c.error) << c.name;
    auto status = handoff.status();
    EXPECT_FALSE(status.enabled || status.pending || status.accepted || status.expires_at_ms) << c.name;
  }
}

TEST(MeetingBotHandoff, ReceivesOneDraftAndGivesItOnce) {
  World world;
  auto ticket = world.handoff.start(handoff_settings());
  ASSERT_TRUE(ticket);
  EXPECT_EQ(ticket->code, "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
  EXPECT_EQ(ticket->expires_at_ms, 1'767'225'600'000u + 300'000u);
  auto status = world.handoff.status();
  EXPECT_TRUE(status.enabled);
  EXPECT_EQ(status.expires_at_ms, ticket->expires_at_ms);
  EXPECT_FALSE(status.pending || status.accepted);

  EXPECT_EQ(world.post_through_listener(world.post_with(kToken)), 401);
  EXPECT_EQ(world.post_through_listener(world.post_with(ticket->code)), 202);
  status = world.handoff.status();
  EXPECT_TRUE(status.pending && status.accepted);
  EXPECT_EQ(world.post_through_listener(world.post_with(ticket->code)), 200);

  auto draft = world.handoff.take();
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->service, MeetingBotService::GoogleMeet);
  EXPECT_EQ(draft->meeting_url, "https://meet.google.com/abc-defg-hij");
  EXPECT_FALSE(world.handoff.take());
  status = world.handoff.status();
  EXPECT_TRUE(status.enabled && status.accepted && !status.pending);
  EXPECT_EQ(world.post_through_listener(world.post_with(ticket->code)), 200) << "still open after a take";

  world.handoff.stop();
  status = world.handoff.status();
  EXPECT_FALSE(status.enabled || status.pending || status.accepted || status.expires_at_ms);
  EXPECT_FALSE(world.handoff.take());
}

TEST(MeetingBotHandoff, ASecondStartEndsTheFirst) {
  World world;
  auto first = world.handoff.start(handoff_settings());
  ASSERT_TRUE(first);
  EXPECT_EQ(world.post_through_listener(world.post_with(first->code)), 202);
  auto second = world.handoff.start(handoff_settings());
  ASSERT_TRUE(second);
  auto status = world.handoff.status();
  EXPECT_TRUE(status.enabled);
  EXPECT_FALSE(status.pending || status.accepted) << "the first handoff's draft is gone";
  EXPECT_FALSE(world.handoff.take());
  // The scripted random source repeats itself; a real one would not, so only the fresh window is checked here.
  EXPECT_EQ(world.post_through_listener(world.post_with(second->code)), 202);
}

TEST(MeetingBotHandoff, PassingAcceptErrorsKeepItOpenAndListenerLossEndsIt) {
  World world;
  auto ticket = world.handoff.start(handoff_settings());
  ASSERT_TRUE(ticket);
  for (int error : {ECONNABORTED, EPROTO, EINTR, EMFILE, ENFILE, ENOBUFS, ENOMEM, ENETDOWN, EHOSTUNREACH, EPERM}) {
    EXPECT_EQ(platform::classify_accept_error(error), platform::AcceptOutcome::passing) << error;
    world.scripted.arrive({platform::classify_accept_error(error), true, nullptr});
  }
  // Another address is closed unread.
  auto stranger = std::make_shared<ScriptedPeer>(world.clock, std::deque<PeerStep>{send(post(kValidBody))});
  world.scripted.arrive({platform::AcceptOutcome::connection, false, stranger});
  ASSERT_TRUE(world.scripted.wait_idle());
  EXPECT_EQ(stranger->reads, 0);
  EXPECT_TRUE(world.handoff.status().enabled);
  EXPECT_EQ(world.post_through_listener(world.post_with(ticket->code)), 202);

  for (int error : {EBADF, EINVAL, ENOTSOCK}) {
    EXPECT_EQ(platform::classify_accept_error(error), platform::AcceptOutcome::listener_lost) << error;
  }
  EXPECT_EQ(platform::classify_accept_error(EAGAIN), platform::AcceptOutcome::none_waiting);
  world.scripted.arrive({platform::AcceptOutcome::listener_lost, true, nullptr});
  ASSERT_TRUE(world.scripted.wait_idle());
  // The listener resets the record as it ends; the status then shows it closed at once.
  for (int i = 0; i < 1000 && world.handoff.status().enabled; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(world.handoff.status().enabled);
  EXPECT_FALSE(world.handoff.take());
}

TEST(MeetingBotHandoff, TheListenerEndsItAtTheDeadline) {
  World world;
  world.scripted.never_wait = true;
  ASSERT_TRUE(world.handoff.start(handoff_settings()));
  // 25 ms pauses on the auto-advancing clock: 12,000 of them reach 300 s; the thread then stops accepting.
  for (int i = 0; i < 10'000 && world.handoff.status().enabled; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  int accepts = world.scripted.accepts();
  EXPECT_GE(accepts, 12'000);
  EXPECT_LE(accepts, 12'002);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(world.scripted.accepts(), accepts);
  EXPECT_FALSE(world.handoff.status().enabled);
  world.handoff.stop();
}

TEST(MeetingBotHandoff, StatusAndTakeCloseAnExpiredHandoff) {
  platform::ManualClock clock(false);
  ScriptedNetwork scripted;
  MeetingBotHandoff handoff(clock, scripted.network());
  ASSERT_TRUE(handoff.start(handoff_settings()));
  clock.advance(kHandoffLifetime);
  EXPECT_TRUE(handoff.status().enabled) << "exactly 300 s is not past";
  clock.advance(std::chrono::nanoseconds(1));
  EXPECT_FALSE(handoff.take());
  EXPECT_FALSE(handoff.status().enabled);
  handoff.stop();
}

}  // namespace
}  // namespace vornai_vizez_desktop::meeting_bot
