#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "meeting_bot/local_meeting_bot_session/session_enumerations.hpp"

namespace vornai_vizez_desktop::meeting_bot {

// Which target states each state may move to: one bit per target, one row per current state.
class SessionTransitionTable {
 public:
  struct Row {
    LocalMeetingBotSessionState from;
    std::initializer_list<LocalMeetingBotSessionState> to;
  };

  constexpr SessionTransitionTable(std::initializer_list<Row> rows) {
    for (const auto& row : rows) {
      for (auto target : row.to) allowed_[index(row.from)] |= std::uint32_t{1} << index(target);
    }
  }

  constexpr bool allows(LocalMeetingBotSessionState from, LocalMeetingBotSessionState to) const {
    return (allowed_[index(from)] >> index(to)) & 1U;
  }

 private:
  static constexpr std::size_t index(LocalMeetingBotSessionState state) { return static_cast<std::size_t>(state); }
  std::array<std::uint32_t, EnumWire<LocalMeetingBotSessionState>::names.size()> allowed_{};
};

namespace session_transition_rows {
using enum LocalMeetingBotSessionState;

// The session's own table. A pair not listed is refused; a finished session can only be reset to IDLE, and a
// FAILED one must pass through LEAVING or end with warnings, never plainly STOPPED.
inline constexpr SessionTransitionTable kTable{{
    {Idle, {Scheduled, Launching}},
    {Scheduled, {Launching, Cancelled, Expired}},
    {Launching, {AuthRequired, Prejoin, Failed}},
    {AuthRequired, {Prejoin, UserActionRequired, Cancelled}},
    {Prejoin, {Joining, UserActionRequired, Failed}},
    {Joining, {WaitingRoom, Joined, Rejected, Failed}},
    {WaitingRoom, {Joined, Rejected, Leaving, Expired}},
    {Joined, {Reconnecting, Leaving, Failed}},
    {Reconnecting, {Joined, UserActionRequired, Failed}},
    {UserActionRequired, {Prejoin, Joining, Leaving, Cancelled}},
    {Rejected, {Leaving, Stopped}},
    {Leaving, {Stopped, StoppedWithWarnings}},
    {Failed, {Leaving, StoppedWithWarnings}},
    {Stopped, {Idle}},
    {StoppedWithWarnings, {Idle}},
    {Cancelled, {Idle}},
    {Expired, {Idle}},
}};

}  // namespace session_transition_rows

inline constexpr const SessionTransitionTable& kSessionTransitions = session_transition_rows::kTable;

}  // namespace vornai_vizez_desktop::meeting_bot
