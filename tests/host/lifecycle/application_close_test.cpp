/*
 * Plays close scenarios against a LifecycleHost, whose manual clock lets 1.5 s and 120 s timers be
 * tested to the millisecond. Scenarios are lists of steps that run() carries out in order, turning
 * each into a close request, a command call, a clock move or a check of the exits so far. The
 * outcome is read from the host's exit requests, its sidecar's stopping flag and the close state's
 * fields. Other tests cover the identifier wrap, the calling window and a host without "main".
 */
#include "host/lifecycle/application_close.hpp"

#include <gtest/gtest.h>

#include <future>

#include "host/lifecycle/lifecycle_host.hpp"

namespace vornai_vizez_desktop::host {
namespace {

using namespace std::chrono_literals;
using testing::call;
using testing::LifecycleHost;

// One step of a close scenario and what it must give.
struct Step {
  enum Kind { Close, Defer, Cancel, Exit, Wait, Exits } kind;
  std::uint64_t value = 0;   // Defer: the lease expected (0: refused); Cancel: the lease sent; Wait: milliseconds;
                             // Exits: exit requests so far
  std::string rejection{};  // Defer, Cancel: the refusal expected
};

// Steps share one host, so each starts from the state the earlier ones left. The trace carries the
// step's index, which tells apart equal steps in one scenario.
void run(LifecycleHost& host, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    switch (step.kind) {
      case Step::Close:
        // on_loop waits for the work, so the close request has been made before the next step
        // starts.
        host.on_loop([&] { begin_application_close(host.app); });
        break;
      case Step::Defer: {
        auto answer = call(host, "defer_application_exit");
        if (step.rejection.empty()) {
          EXPECT_TRUE(answer.resolved) << answer.rejection;
          EXPECT_EQ(answer.value, nlohmann::json(step.value));
        } else {
          EXPECT_EQ(answer.rejection, step.rejection);
        }
        break;
      }
      case Step::Cancel: {
        auto answer = call(host, "cancel_application_exit", {{"lease", step.value}});
        if (step.rejection.empty()) {
          EXPECT_TRUE(answer.resolved) << answer.rejection;
          // A refused call also carries a null value, so only the resolved check above tells
          // success from refusal.
          EXPECT_EQ(answer.value, nullptr);
        } else {
          EXPECT_EQ(answer.rejection, step.rejection);
        }
        break;
      }
      case Step::Exit:
        EXPECT_TRUE(call(host, "exit_application").resolved);
        break;
      case Step::Wait:
        // advance() settles before moving the clock: a timer armed by the previous step must
        // already be asleep on its deadline, or it would count from the later time. It settles
        // again afterwards, so timers that came due have acted.
        host.advance(std::chrono::milliseconds(step.value));
        break;
      case Step::Exits:
        // A failed ASSERT leaves run() only: the rest of this scenario is skipped, but the calling
        // test goes on.
        ASSERT_TRUE(host.settle());
        // Parentheses make this a count: value 2 expects {0, 0}, two requests with exit code 0.
        EXPECT_EQ(host.exits(), std::vector<int>(step.value, 0));
        if (step.value > 0) {
          EXPECT_TRUE(host.sidecar.stopping());
          // At least one, since a scenario may ask for the exit several times.
          EXPECT_GE(host.count("hide main"), 1u);
        }
        break;
    }
  }
}

constexpr auto kNotPending = "application_close_not_pending";
// Cancel gives this answer even when no close is open; only defer reports that nothing is pending.
constexpr auto kNotCurrent = "application_close_lease_not_current";

TEST(ApplicationClose, TimersEndTheApplicationOnlyForTheCurrentRequestAndLease) {
  using S = Step;
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  // Waits stop 1 ms short of a deadline and then cross it. In the renewal case lease 1 would end
  // at 120,000 ms; lease 2 is taken at 100,000, so the wait of 20,000 passes the old deadline
  // without an exit, and 20,000 + 99,999 + 1 reaches the new one. In the last case the third exit
  // leaves the close open, so its watchdog makes the fourth.
  const std::vector<Case> cases = {
      {"an unanswered close exits after 1.5 s",
       {{S::Close}, {S::Wait, 1499}, {S::Exits, 0}, {S::Wait, 1}, {S::Exits, 1}}},
      {"a deferral disarms the watchdog and exits 120 s later",
       {{S::Close}, {S::Wait, 1000}, {S::Defer, 1}, {S::Wait, 5000}, {S::Exits, 0}, {S::Wait, 114'999},
        {S::Exits, 0}, {S::Wait, 1}, {S::Exits, 1}}},
      {"a renewal makes the older lease's timer stale",
       {{S::Close}, {S::Defer, 1}, {S::Wait, 100'000}, {S::Defer, 2}, {S::Wait, 20'000}, {S::Exits, 0},
        {S::Cancel, 1, kNotCurrent}, {S::Wait, 99'999}, {S::Exits, 0}, {S::Wait, 1}, {S::Exits, 1}}},
      {"a cancel leaves the close open without any timer; a later deferral takes a new lease",
       {{S::Close}, {S::Defer, 1}, {S::Cancel, 1}, {S::Cancel, 1, kNotCurrent}, {S::Wait, 200'000}, {S::Exits, 0},
        {S::Defer, 2}, {S::Wait, 120'000}, {S::Exits, 1}}},
      {"of two closes 1 s apart only the second's watchdog exits",
       {{S::Close}, {S::Wait, 1000}, {S::Close}, {S::Wait, 1000}, {S::Exits, 0}, {S::Wait, 499}, {S::Exits, 0},
        {S::Wait, 1}, {S::Exits, 1}}},
      {"a new close makes a pending lease stale and rearms the watchdog",
       {{S::Close}, {S::Defer, 1}, {S::Close}, {S::Cancel, 1, kNotCurrent}, {S::Wait, 1500}, {S::Exits, 1},
        {S::Wait, 120'000}, {S::Exits, 1}}},
      {"nothing to defer before a close, or once the watchdog has claimed the exit",
       {{S::Defer, 0, kNotPending}, {S::Cancel, 0, kNotCurrent}, {S::Close}, {S::Wait, 1500}, {S::Exits, 1},
        {S::Defer, 0, kNotPending}, {S::Cancel, 0, kNotCurrent}}},
      {"lease 0 is never current",
       {{S::Close}, {S::Defer, 1}, {S::Cancel, 0, kNotCurrent}, {S::Cancel, 1}}},
      {"exit_application ends at once, with or without a close; a later watchdog asks again",
       {{S::Exit}, {S::Exits, 1}, {S::Close}, {S::Defer, 1}, {S::Exit}, {S::Exits, 2}, {S::Close}, {S::Exit},
        {S::Wait, 1500}, {S::Exits, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh host for each case restarts the leases at 1, which the expected numbers rely on.
    LifecycleHost host;
    run(host, c.steps);
  }
}

TEST(ApplicationClose, IdentifiersSkipZeroWhenTheyWrap) {
  EXPECT_EQ(next_close_identifier(0), 1u);
  EXPECT_EQ(next_close_identifier(41), 42u);
  EXPECT_EQ(next_close_identifier(18446744073709551614u), 18446744073709551615u);
  // Adding 1 to the largest 64-bit value gives 0, which is skipped in favour of 1.
  EXPECT_EQ(next_close_identifier(18446744073709551615u), 1u);

  // A run whose counters reached the largest value: the close after it is 1, and so is the lease.
  LifecycleHost host(ApplicationCloseState::Fields{.close_request_id = 18446744073709551615u,
                                              .lease_counter = 18446744073709551615u});
  run(host, {{Step::Close}, {Step::Defer, 1}});
  EXPECT_EQ(host.close.fields(), (ApplicationCloseState::Fields{1, 1, 1, 1, false}));
  // Cancelling removes the lease's timer without rearming the watchdog, so 1500 ms pass with no
  // exit. The close is still open, and the next deferral takes lease 2.
  run(host, {{Step::Cancel, 1}, {Step::Wait, 1500}, {Step::Exits, 0}, {Step::Defer, 2}});

  // One below the largest value: the close takes the largest itself, and its watchdog must still
  // recognise it as current.
  LifecycleHost at_edge(ApplicationCloseState::Fields{.close_request_id = 18446744073709551614u});
  run(at_edge, {{Step::Close}, {Step::Wait, 1500}, {Step::Exits, 1}});
  EXPECT_EQ(at_edge.close.fields().close_request_id, 18446744073709551615u);
}

TEST(ApplicationClose, CommandsAnswerOnlyTheCallerMain) {
  struct Case {
    std::string command;
    nlohmann::json arguments;
    std::string window;
    std::string rejection;
  };
  const std::vector<Case> cases = {
      {"exit_application", nlohmann::json::object(), "translation-panel", "application_exit_forbidden"},
      {"exit_application", nlohmann::json::object(), "Main", "application_exit_forbidden"},
      {"defer_application_exit", nlohmann::json::object(), "summary-panel", "application_close_defer_forbidden"},
      {"cancel_application_exit", {{"lease", 1}}, "recording-control", "application_close_cancel_forbidden"},
      // The caller is checked before the arguments.
      {"cancel_application_exit", nlohmann::json::object(), "main ", "application_close_cancel_forbidden"},
      {"cancel_application_exit", nlohmann::json::object(), "main",
       "invalid args `lease` for command `cancel_application_exit`: command cancel_application_exit missing "
       "required key lease"},
      {"cancel_application_exit", {{"lease", -1}}, "main",
       "invalid args `lease` for command `cancel_application_exit`: invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " from " + c.window);
    LifecycleHost host;
    // With a close open, a deferral from "main" would succeed, so a refusal here can't be for want
    // of a pending close.
    host.on_loop([&] { begin_application_close(host.app); });
    auto answer = call(host, c.command, c.arguments, c.window);
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.rejection, c.rejection);
    // Nothing changed: the watchdog is still armed and nothing has exited.
    EXPECT_EQ(host.close.fields(), (ApplicationCloseState::Fields{1, 0, 0, 0, false}));
    EXPECT_TRUE(host.exits().empty());
    EXPECT_FALSE(host.sidecar.stopping());
  }
}

TEST(ApplicationClose, ExitWithoutMainStillRequestsTheExit) {
  LifecycleHost host(false);
  // No Exits step here: it would also expect "hide main", and this host has no such window to
  // hide.
  run(host, {{Step::Close}, {Step::Wait, 1500}});
  ASSERT_TRUE(host.settle());
  EXPECT_EQ(host.exits(), std::vector<int>{0});
  EXPECT_TRUE(host.sidecar.stopping());
}

}  // namespace
}  // namespace vornai_vizez_desktop::host
