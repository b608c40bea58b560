// Built only in the ThreadSanitizer tree, where it runs alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "meeting_bot/local_meeting_bot_session/session_manager.hpp"
#include "platform/clock.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

using State = LocalMeetingBotSessionState;

constexpr int kThreads = 8;
constexpr auto kRunTime = std::chrono::seconds(10);

// Every change the threads make keeps these links between fields, so a snapshot that breaks one was read while
// another operation was half done: the five media states always carry the same index, a source id names the same
// number twice, a FAILED session always has a code, and warnings are there exactly when a cleanup left them.
std::string torn_reason(const LocalMeetingBotSessionSnapshot& s) {
  const auto media = static_cast<int>(s.live_asr_state);
  if (static_cast<int>(s.speech_state) != media || static_cast<int>(s.soniox_state) != media ||
      static_cast<int>(s.capture_state) != media || static_cast<int>(s.audio_route_state) != media) {
    return "media states from different changes";
  }
  if (s.application_source_id) {
    const auto& id = *s.application_source_id;
    const auto colon = id.rfind(':');
    if (id.substr(8, colon - 8) != id.substr(colon + 1)) return "source id from different changes: " + id;
  }
  if (s.state == State::Failed && !s.failure_code) return "FAILED without a code";
  if ((s.state == State::StoppedWithWarnings) != !s.warning_codes.empty()) return "warnings without their state";
  return "";
}

// The id the threads act on: the newest one any of them has started.
class Noticeboard {
 public:
  void post(std::string id) {
    std::lock_guard lock(mutex_);
    id_ = std::move(id);
  }
  std::string read() const {
    std::lock_guard lock(mutex_);
    return id_;
  }

 private:
  mutable std::mutex mutex_;
  std::string id_ = "00000000-0000-7000-8000-000000000000";
};

struct ThreadReport {
  std::map<std::string, std::uint64_t> last_sequence;  // per session id, the highest this thread saw
  std::vector<std::string> faults;
  std::uint64_t operations = 0;
};

void run_mixed_operations(LocalMeetingBotSessionManager& manager, Noticeboard& board, unsigned seed,
                          const std::atomic<bool>& stop, ThreadReport& report) {
  std::mt19937 random(seed);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto seen = [&](const Result<LocalMeetingBotSessionSnapshot>& result) {
    if (!result) return;
    if (auto torn = torn_reason(*result); !torn.empty()) report.faults.push_back(torn);
    auto& last = report.last_sequence[result->session_id];
    if (result->sequence < last) {
      report.faults.push_back("sequence of " + result->session_id + " fell from " + std::to_string(last) + " to " +
                              std::to_string(result->sequence));
    }
    last = std::max(last, result->sequence);
  };

  const context::ServiceSettings settings;
  StartLocalMeetingBotSessionRequest request;
  request.schema_version = 2;
  request.notice_confirmed = true;
  request.meeting_url = "https://zoom.us/j/1234567890";
  while (!stop.load(std::memory_order_relaxed)) {
    ++report.operations;
    const std::string id = board.read();
    auto ref = manager.session_ref(id);
    const MeetingBotSessionRef current = ref ? *ref : MeetingBotSessionRef{id, 1, MeetingBotService::Zoom};
    switch (pick(10)) {
      case 0:
        if (auto view = manager.start(request, settings)) {
          if (view->state != State::Launching) report.faults.push_back("a start view not LAUNCHING");
          board.post(view->session_id);
        }
        break;
      case 1:
        seen(manager.lookup(id));
        break;
      case 2: {
        // Neither IDLE nor STOPPED_WITH_WARNINGS: only a cleanup leaves warnings, and they stay with its state.
        auto target = static_cast<State>(1 + pick(15));
        if (target == State::StoppedWithWarnings) target = State::Expired;
        const auto code = target == State::Failed ? std::optional(MeetingBotFailureCode::MeetingEnded) : std::nullopt;
        seen(manager.transition(current, SessionTransition{target, code}));
        break;
      }
      case 3:
        seen(manager.fail(current, MeetingBotFailureCode::BrowserMissing));
        break;
      case 4:
        seen(manager.cancel(id));
        break;
      case 5: {
        std::vector<MeetingBotFailureCode> warnings(static_cast<std::size_t>(pick(3)),
                                                    MeetingBotFailureCode::LeaveFailed);
        seen(manager.finish_cleanup(current, std::move(warnings)));
        break;
      }
      case 6:
        seen(manager.record_join_attempt(current, pick(2) == 0));
        break;
      case 7:
        seen(manager.record_reconnect_attempt(current));
        break;
      case 8: {
        SessionMediaStates states;
        const auto index = static_cast<std::uint8_t>(pick(5));
        states.live_asr_state = static_cast<MeetingBotLiveAsrState>(index);
        states.speech_state = static_cast<MeetingBotSpeechState>(index);
        states.soniox_state = static_cast<MeetingBotSonioxState>(index);
        states.capture_state = static_cast<MeetingBotCaptureState>(index);
        states.audio_route_state = static_cast<MeetingBotAudioRouteState>(index);
        seen(manager.set_media_states(current, states));
        break;
      }
      default: {
        const auto number = std::to_string(1 + pick(4000));
        seen(manager.set_application_source_id(current, "process:" + number + ":" + number));
        break;
      }
    }
  }
}

TEST(SessionManagerStress, KeepsEverySnapshotWholeAndEverySequenceRisingUnderEightThreads) {
  platform::SystemClock clock;
  LocalMeetingBotSessionManager manager(clock);
  Noticeboard board;
  std::atomic<bool> stop = false;
  std::vector<ThreadReport> reports(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back(run_mixed_operations, std::ref(manager), std::ref(board), static_cast<unsigned>(i + 1),
                         std::cref(stop), std::ref(reports[static_cast<std::size_t>(i)]));
  }
  std::this_thread::sleep_for(kRunTime);
  stop = true;
  for (auto& thread : threads) thread.join();

  std::uint64_t operations = 0;
  for (const auto& report : reports) {
    operations += report.operations;
    for (const auto& fault : report.faults) ADD_FAILURE() << fault;
    ASSERT_TRUE(report.faults.empty());
  }
  // No sequence any thread saw is above what the session holds at the end.
  auto last = manager.lookup(board.read());
  ASSERT_TRUE(last) << last.error().code;
  for (const auto& report : reports) {
    auto seen = report.last_sequence.find(last->session_id);
    if (seen != report.last_sequence.end()) {
      EXPECT_LE(seen->second, last->sequence);
    }
  }
  EXPECT_GT(operations, 0u);
}

}  // namespace
}  // namespace vornai_vizez_desktop::meeting_bot
