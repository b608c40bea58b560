/*
 * Runs serve_worker_commands from end to end with frames held in memory, against a scripted
 * DevTools peer and a real child process in place of the browser. Each test builds a LoopRig,
 * feeds encoded commands to the loop until it returns, then checks the outcome together with how
 * often the page scripts ran. The peer's side writes the run counts while the test reads them, so
 * a mutex guards them. Waits run on a manual clock, which makes settle times exact to measure,
 * except in two leave cases where a process has to end in real time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "local_meeting_bot_automation/testing/byte_buffers.hpp"
#include "local_meeting_bot_automation/testing/fake_devtools_server.hpp"
#include "local_meeting_bot_automation/testing/meeting_defaults.hpp"
#include "local_meeting_bot_automation/worker/command_loop.hpp"
#include "platform/process_table.hpp"
#include "platform/testing/manual_clock.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

using nlohmann::json;
using testing::BufferSink;
using testing::BufferSource;
using testing::FakeDevtoolsPeer;
using testing::FakeDevtoolsServer;

using testing::kMeeting;
using testing::kSettings;
// These are markers, not working JavaScript: the fake page looks for a name with its brackets
// inside the evaluated expression, so PROBE here has to match the PROBE key of a LoopPage.
const PageScripts kScripts{"PROBE()", "PREJOIN()", "JOIN()", "LEAVE()"};
// Replies must carry this identity; the mismatch case below is made by raising its generation by
// one.
const WorkerIdentity kIdentity{0x0123456789abcdefULL, 4};

constexpr std::uint64_t bit(PageBit b) { return page_bit_mask(b); }
// A Meet pre-join page with everything the join needs, and one that still needs the pre-join script.
constexpr std::uint64_t kReady = 0b11111;
constexpr std::uint64_t kNeedsPreparation = 0b00011;
// The leave test relies on the two leave bits: LEAVE runs for this page, but not for one whose
// bits are just 1.
constexpr std::uint64_t kInMeeting = 1 | bit(PageBit::leave_control) | bit(PageBit::leave_control_for_leave);
constexpr std::uint64_t kLeftMeeting = 1 | bit(PageBit::meeting_ended);

// Variant 1 is accepted for the rig's GoogleMeet session, whereas the prepare case that answers
// variant 3 expects UnsupportedPage.
json probe_answer(std::uint64_t bits) { return {{"variant", 1}, {"bits", bits}, {"href", kMeeting}}; }

// The bot page: each script name answers from its list, one entry a run, the last one repeating.
struct LoopPage {
  // With {in_meeting, in_meeting, left}, runs 0 and 1 answer in_meeting and run 2 onwards answers
  // left. A name that is missing or has an empty list is answered with a script exception.
  std::map<std::string, std::vector<json>> answers;
  // Browser.close: the stand-in browser ends (its input closed) before the answer, unless it ignores the call.
  bool ignores_close = false;
  // Independent of ignores_close: alone, the browser ends and the error still follows; with both
  // set, the browser stays alive and the call gets an error.
  bool close_errs = false;
  // Sent before the named script's answer.
  std::map<std::string, json> event_before;
};

// Lets a table row build its page in one expression. By default the browser ends on Browser.close,
// the call gets a normal answer and no event precedes a script's answer.
LoopPage page_of(std::map<std::string, std::vector<json>> answers, bool ignores_close = false, bool close_errs = false,
                 std::map<std::string, json> event_before = {}) {
  LoopPage page;
  page.answers = std::move(answers);
  page.ignores_close = ignores_close;
  page.close_errs = close_errs;
  page.event_before = std::move(event_before);
  return page;
}

// A session record around the fake DevTools server and a real job holding the stand-in browser (`cat` on a pipe,
// which ends when its input closes).
class LoopRig {
 public:
  // The child's input and pid are stored before the connection is opened, because the peer's
  // script needs both when Browser.close arrives.
  explicit LoopRig(LoopPage page)
      : page_(std::move(page)), server_([this](FakeDevtoolsPeer& peer) { serve(peer); }) {
    auto job = platform::Job::create();
    EXPECT_TRUE(job.has_value());
    platform::SpawnSpec spec;
    spec.program = "/bin/cat";
    spec.output = spec.error = platform::ChildStream::null_device;
    auto child = job->spawn(spec);
    EXPECT_TRUE(child.has_value());
    // Taken out before the child moves into the session, so that the rig, not the worker, decides
    // when `cat` sees the end of its input.
    browser_input_ = std::move(child->input());
    browser_pid_ = child->pid();
    auto connection = connect_devtools(server_.endpoint(), kSettings, MeetingProvider::GoogleMeet, kMeeting,
                                       platform::system_clock());
    EXPECT_TRUE(connection.has_value());
    // The session takes over the child, the job and the connection, so releasing it in the
    // destructor covers all three. The sequence starts at 0 and the first reply is expected to
    // carry 1.
    session_.emplace(EdgeAutomationSession{
        .edge_child = std::move(*child),
        .identity = kIdentity,
        .connection = std::move(*connection),
        .meeting_url = platform::WipedString(kMeeting),
        .reply_sequence = 0,
        .edge_job = std::move(*job),
        .lock_file = {},
        .edge_process_id = static_cast<std::uint32_t>(browser_pid_),
        .provider = MeetingProvider::GoogleMeet,
    });
  }
  // The session is released first: serve goes on until a read returns nothing, so waiting for the
  // scripts with the connection still in use could wait for an end that does not come.
  ~LoopRig() {
    release_edge_automation_session(*session_, platform::system_clock());
    EXPECT_TRUE(server_.wait_until_scripts_end());
  }

  // A script that has not run reads as 0, because the map lookup adds a zero entry.
  int runs(const std::string& script) {
    std::lock_guard lock(mutex_);
    return runs_[script];
  }
  int close_calls() { return runs("Browser.close"); }

  EdgeAutomationSession& session() { return *session_; }

 private:
  // Answers commands one at a time until setup fails or a read returns nothing. An event sent here
  // before an answer therefore reaches the worker while it is still waiting for that answer.
  void serve(FakeDevtoolsPeer& peer) {
    if (!testing::answer_setup(peer)) return;
    while (auto command = peer.read()) {
      const std::string method = command->value("method", "");
      if (method == "Page.getFrameTree") {
        peer.answer(*command, {{"frameTree", {{"frame", {{"id", "MAIN-FRAME"}, {"url", kMeeting}}}}}});
      } else if (method == "Page.createIsolatedWorld") {
        // The context id can be a fixed number because answer_script looks at the expression
        // alone, not at the context a script is to run in.
        peer.answer(*command, {{"executionContextId", 7}});
      } else if (method == "Runtime.evaluate") {
        answer_script(peer, *command);
      } else if (method == "Browser.close") {
        count("Browser.close");
        // With ignores_close the process is still running when the answer goes out, so the zero
        // process count that the leave test asks for has to come from the worker.
        if (!page_.ignores_close) end_browser();
        if (page_.close_errs) {
          peer.send({{"id", command->at("id")}, {"error", {{"code", -32000}, {"message", "no"}}}});
        } else {
          // A window event in the middle of the close must not spoil the result: a page already
          // out of the meeting gets this event too, and its case still expects {true, true, false,
          // false}.
          peer.event("Page.windowOpen", {{"url", "https://evil.vornai.localhost/"}});
          peer.answer(*command);
        }
      } else {
        // Methods without a branch of their own are answered as well, so the worker is not left
        // waiting.
        peer.answer(*command);
      }
    }
  }
  void answer_script(FakeDevtoolsPeer& peer, const json& command) {
    const std::string expression = command["params"].value("expression", "");
    for (auto& [name, answers] : page_.answers) {
      // Empty lists have to be skipped, because size() - 1 below would wrap round and index past
      // the end.
      if (answers.empty() || expression.find(name + "()") == std::string::npos) continue;
      const int run = count(name);
      if (auto event = page_.event_before.find(name); event != page_.event_before.end())
        peer.event(event->second.at("method"), event->second.at("params"));
      // The count of earlier runs is the index, held at the last entry: with two answers, runs 0,
      // 1 and 2 take entries 0, 1 and 1.
      const auto& value = answers[std::min<std::size_t>(run, answers.size() - 1)];
      peer.answer(command, {{"result", {{"type", "object"}, {"value", value}}}});
      return;
    }
    // Reached when the page does not list the script: the worker sees a page exception, and the
    // run is not counted.
    peer.answer(command, {{"exceptionDetails", {{"text", "unknown script"}}}, {"result", {{"type", "undefined"}}}});
  }
  // Returns the count from before this run, so the first run gives 0 and can serve as an index.
  int count(const std::string& name) {
    std::lock_guard lock(mutex_);
    return runs_[name]++;
  }
  // Closes the stand-in's input and waits for its end, so the worker sees it ended when the answer arrives.
  void end_browser() {
    browser_input_.reset();
    // Waits at most 2000 times 5 ms, about 10 seconds, and then returns anyway. A process whose
    // status can't be read counts as ended.
    for (int i = 0; i < 2000; ++i) {
      auto status = platform::read_process_status(browser_pid_);
      if (!status || status->ended()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  LoopPage page_;
  std::mutex mutex_;
  std::map<std::string, int> runs_;
  platform::UniqueFd browser_input_;
  pid_t browser_pid_ = -1;
  // Declared after the fields that serve uses: members are built in this order and destroyed in
  // reverse, so those fields exist before the server starts and outlast it.
  FakeDevtoolsServer server_;
  // Optional because it can be filled only in the constructor's body, once the child and the
  // connection exist.
  std::optional<EdgeAutomationSession> session_;
};

// Encodes the frames back to back in one buffer, so the loop has to find for itself where each one
// ends.
testing::Bytes commands(const std::vector<std::pair<WorkerIdentity, WorkerCommand>>& list) {
  BufferSink sink;
  for (const auto& [identity, command] : list) EXPECT_TRUE(send_worker_command(sink, identity, command));
  return sink.bytes;
}

// Reads until the buffer is used up, so trailing bytes that form no reply fail the test. The break
// is needed because a failed read might not advance, and the loop would then not end.
std::vector<WorkerReply> replies(const BufferSink& sink) {
  BufferSource source(sink.bytes);
  std::vector<WorkerReply> read;
  while (source.consumed() < sink.bytes.size()) {
    auto reply = read_worker_reply(source);
    EXPECT_TRUE(reply.has_value());
    if (!reply) break;
    read.push_back(*reply);
  }
  return read;
}

// Gives nullopt for other kinds of reply, so a table can expect nullopt to say that a reply is no
// failure.
std::optional<AutomationErrorCode> failure_of(const WorkerReply& reply) {
  if (auto* failure = std::get_if<FailureReply>(&reply.payload)) return failure->code;
  return std::nullopt;
}
std::optional<std::uint64_t> bits_of(const WorkerReply& reply) {
  if (auto* observation = std::get_if<ObservationReply>(&reply.payload)) return observation->observation.bits;
  return std::nullopt;
}

// Six frames go in as one stream. The one for another generation and the start frame in the middle
// are refused, yet each gets a reply and uses up a sequence number, and the loop goes on with the
// next frame.
TEST(WorkerLoop, ProbeCommandsStrayFramesAndSequences) {
  LoopRig rig(page_of({{"PROBE", {probe_answer(kReady)}}}));
  WorkerIdentity later = kIdentity;
  ++later.generation;
  auto input = commands({{kIdentity, WorkerCommand::load},
                         {later, WorkerCommand::sign_in_check},
                         {kIdentity, WorkerCommand::sign_in_check}});
  BufferSink start;
  // This frame is well formed but out of place once the loop is running, hence the ChannelBroken
  // expected as the fourth reply.
  ASSERT_TRUE(send_worker_start(start, "/p/local-meeting-bot/edge-profile", kSettings, kIdentity,
                                MeetingProvider::GoogleMeet, kMeeting));
  input.insert(input.end(), start.bytes.begin(), start.bytes.end());
  auto more = commands({{kIdentity, WorkerCommand::admission}, {kIdentity, WorkerCommand::monitor}});
  input.insert(input.end(), more.begin(), more.end());

  BufferSource source(input, 7);
  BufferSink output;
  platform::ManualClock clock;
  EXPECT_TRUE(serve_worker_commands(rig.session(), source, output, {clock, kSettings, kScripts}));
  auto read = replies(output);
  ASSERT_EQ(read.size(), 6u);
  const std::vector<std::optional<AutomationErrorCode>> failures = {
      std::nullopt, AutomationErrorCode::SessionMismatch, std::nullopt, AutomationErrorCode::ChannelBroken,
      std::nullopt, std::nullopt};
  for (std::size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].sequence, i + 1);
    // The mismatched command is also answered under the session's own identity, not under the one
    // it came with.
    EXPECT_EQ(read[i].identity, kIdentity);
    EXPECT_EQ(failure_of(read[i]), failures[i]);
    if (!failures[i]) {
      EXPECT_EQ(bits_of(read[i]), kReady);
    }
  }
  // Six frames less the two refused ones leave four probes: a refused frame does not touch the
  // page.
  EXPECT_EQ(rig.runs("PROBE"), 4);
  // Every reply went out flushed; nothing of the loop lingers in a buffer.
  EXPECT_EQ(output.flushes, 6);
}

// Each case sends one command to a fresh rig. The loop probes first and runs the script only if
// the bits call for it; after a script it settles and probes again.
TEST(WorkerLoop, PrepareAndJoinRunTheirScriptsOnlyWhereTheyHelp) {
  struct Case {
    std::string name;
    WorkerCommand command;
    std::vector<json> probes;
    json script_answer;
    std::string script;
    int script_runs;
    std::optional<std::uint64_t> bits;
    std::optional<AutomationErrorCode> failure;
    // Zero where the script is not to run. The test does not move the manual clock itself, so the
    // time that passes is what the loop waited.
    platform::Clock::Duration pause;
  };
  constexpr auto ask = bit(PageBit::ask_to_join_control);
  constexpr auto join_now = bit(PageBit::join_control);
  // In the second row the first probe gives 0b00011, PREJOIN runs once and the second probe's
  // 0b11111 is reported. For a join, the action decides the two join bits: 3 sets
  // ask_to_join_control and 4 sets join_control, whatever the later probe shows. An action of "4"
  // as text clears both, though that probe showed both.
  const std::vector<Case> cases = {
      {"prepare on a ready page", WorkerCommand::prepare, {probe_answer(kReady)}, json::object(), "PREJOIN", 0, kReady,
       std::nullopt, {}},
      {"prepare that still needs the pre-join script", WorkerCommand::prepare,
       {probe_answer(kNeedsPreparation), probe_answer(kReady)}, json::object(), "PREJOIN", 1, kReady, std::nullopt,
       kPrejoinSettle},
      {"prepare on a captcha", WorkerCommand::prepare, {probe_answer(kReady | bit(PageBit::captcha))}, json::object(),
       "PREJOIN", 0, kReady | bit(PageBit::captcha), std::nullopt, {}},
      {"prepare on another provider's page", WorkerCommand::prepare,
       {json{{"variant", 3}, {"bits", 1}, {"href", kMeeting}}}, json::object(), "PREJOIN", 0, std::nullopt,
       AutomationErrorCode::UnsupportedPage, {}},
      {"join on an ended meeting", WorkerCommand::join, {probe_answer(kLeftMeeting)}, json::object(), "JOIN", 0,
       kLeftMeeting, std::nullopt, {}},
      {"join on a captcha", WorkerCommand::join, {probe_answer(kReady | bit(PageBit::captcha))}, json::object(),
       "JOIN", 0, kReady | bit(PageBit::captcha), std::nullopt, {}},
      // The page shows "join now" afterwards; what was pressed is "ask to join".
      {"join that asked to join", WorkerCommand::join, {probe_answer(kReady), probe_answer(kReady | join_now)},
       json{{"action", 3}}, "JOIN", 1, kReady | ask, std::nullopt, kJoinSettle},
      {"join that pressed join now", WorkerCommand::join, {probe_answer(kReady), probe_answer(kReady | ask)},
       json{{"action", 4}}, "JOIN", 1, kReady | join_now, std::nullopt, kJoinSettle},
      {"join whose action is no number", WorkerCommand::join,
       {probe_answer(kReady), probe_answer(kReady | ask | join_now)}, json{{"action", "4"}}, "JOIN", 1, kReady,
       std::nullopt, kJoinSettle},
      {"join that pressed nothing", WorkerCommand::join, {probe_answer(kReady)}, json{{"action", -3}}, "JOIN", 1,
       kReady, std::nullopt, kJoinSettle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopRig rig(page_of({{"PROBE", c.probes}, {c.script, {c.script_answer}}}));
    auto input = commands({{kIdentity, c.command}});
    BufferSource source(input);
    BufferSink output;
    platform::ManualClock clock;
    const auto started = clock.now();
    EXPECT_TRUE(serve_worker_commands(rig.session(), source, output, {clock, kSettings, kScripts}));
    auto read = replies(output);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(failure_of(read[0]), c.failure);
    EXPECT_EQ(bits_of(read[0]), c.bits);
    EXPECT_EQ(rig.runs(c.script), c.script_runs);
    // One probe comes before the script and a second only after a run, so the count is 0 + 1 or 1
    // + 1.
    EXPECT_EQ(rig.runs("PROBE"), c.script_runs + 1);
    EXPECT_EQ(clock.now() - started, c.pause);
  }
}

// Reads whatever it is given, then fails.
class FailingSink final : public ByteSink {
 public:
  std::expected<void, std::error_code> write(std::span<const std::byte>) override {
    return std::unexpected(std::make_error_code(std::errc::broken_pipe));
  }
};

TEST(WorkerLoop, EndsWithSuccessAtTheEndOfInputAndWithFailureOnBadFramesAndFailedWrites) {
  // The three blocks share this rig, so the single PROBE counted at the end also shows that the
  // empty and the cut input ran none.
  LoopRig rig(page_of({{"PROBE", {probe_answer(kReady)}}}));
  platform::ManualClock clock;
  const CommandLoopWorld world{clock, kSettings, kScripts};
  {
    testing::Bytes nothing;
    BufferSource source(nothing);
    BufferSink output;
    EXPECT_TRUE(serve_worker_commands(rig.session(), source, output, world));
    EXPECT_TRUE(output.bytes.empty());
  }
  {
    auto input = commands({{kIdentity, WorkerCommand::load}});
    // Input that stops inside a frame is a failure, whereas input that stops between frames is a
    // normal end.
    input.resize(input.size() - 3);
    BufferSource source(input);
    BufferSink output;
    EXPECT_FALSE(serve_worker_commands(rig.session(), source, output, world));
    EXPECT_TRUE(output.bytes.empty());
  }
  {
    auto input = commands({{kIdentity, WorkerCommand::load}, {kIdentity, WorkerCommand::load}});
    BufferSource source(input);
    FailingSink output;
    EXPECT_FALSE(serve_worker_commands(rig.session(), source, output, world));
    // The loop stopped at the failed write: the second command was never read.
    EXPECT_EQ(rig.runs("PROBE"), 1);
  }
}

struct LeaveCase {
  std::string name;
  LoopPage page;
  // A manual clock does not give a process time to die, so the cases where the browser ignores the
  // close run on the system clock.
  bool use_system_clock;
  LeaveOutcome expected;
  int leave_runs;
};

// In the table the first and third flags are opposites, the second is true in each row, and the
// fourth is true just where Browser.close got an error. A leave that fails is thus still reported
// in a result, not as a failure reply.
TEST(WorkerLoop, LeaveReportsWhatItAchieved) {
  const json in_meeting = probe_answer(kInMeeting);
  const json left = probe_answer(kLeftMeeting);
  const json pressed = {{"action", true}};
  const json window_open = {{"method", "Page.windowOpen"}, {"params", {{"url", "https://x.example/"}}}};
  // In the second row, probes 0 and 1 show the meeting, LEAVE runs once and probe 2 shows it
  // ended, so the leave counts as achieved. With bits of 1 the page shows neither a leave control
  // nor an end, so LEAVE does not run and the leave counts as not achieved.
  const std::vector<LeaveCase> cases = {
      {"a page no longer in the meeting", page_of({{"PROBE", {left}}}), false, {true, true, false, false}, 0},
      {"a leave control that works", page_of({{"PROBE", {in_meeting, in_meeting, left}}, {"LEAVE", {pressed}}}),
       false, {true, true, false, false}, 1},
      {"a leave control that does nothing", page_of({{"PROBE", {in_meeting}}, {"LEAVE", {pressed}}}), false,
       {false, true, true, false}, 1},
      {"a leave script that found nothing to press",
       page_of({{"PROBE", {in_meeting}}, {"LEAVE", {json{{"action", 1}}}}}), false, {false, true, true, false}, 1},
      {"a page the leave cannot read", page_of({{"PROBE", {probe_answer(1)}}}), false, {false, true, true, false}, 0},
      // The violation latched at the probe does not make the close look failed: the browser closed.
      {"a latched violation", page_of({{"PROBE", {left}}}, false, false, {{"PROBE", window_open}}), false,
       {false, true, true, false}, 0},
      {"a Browser.close that got an error", page_of({{"PROBE", {left}}}, false, true), false,
       {true, true, false, true}, 0},
      // Real time: the job's kill must land within the wait.
      {"a browser that ignores Browser.close", page_of({{"PROBE", {left}}}, true), true, {true, true, false, false}, 0},
      {"a browser that ignores a failed Browser.close", page_of({{"PROBE", {left}}}, true, true), true,
       {true, true, false, true}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopRig rig(c.page);
    platform::ManualClock manual;
    platform::Clock& clock = c.use_system_clock ? platform::system_clock() : manual;
    // The load after the leave must stay unanswered, which shows that leave is the last command
    // the loop serves.
    auto input = commands({{kIdentity, WorkerCommand::leave}, {kIdentity, WorkerCommand::load}});
    BufferSource source(input);
    BufferSink output;
    EXPECT_TRUE(serve_worker_commands(rig.session(), source, output, {clock, kSettings, kScripts}));
    auto read = replies(output);
    ASSERT_EQ(read.size(), 1u) << "the loop ends after the leave";
    auto* result = std::get_if<LeaveResultReply>(&read[0].payload);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->outcome, c.expected);
    EXPECT_EQ(rig.runs("LEAVE"), c.leave_runs);
    // The browser is asked to close exactly once, even where leaving the meeting did not work or
    // the call got an error.
    EXPECT_EQ(rig.close_calls(), 1);
    // Whatever the outcome, no process may remain in the job, including a browser that ignored the
    // call.
    auto count = rig.session().edge_job.active_process_count();
    ASSERT_TRUE(count.has_value());
    EXPECT_EQ(*count, 0u);
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
