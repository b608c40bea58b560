/*
 * Fills the gaps in a state registry: each state is looked up first and built only when the lookup
 * finds nothing, so objects the harness registered itself stay in place. The states that take a
 * clock share the caller's, which lets a harness drive them with its own time source. The single
 * instance state comes from running its guard rather than from a plain constructor, and it is the
 * one step here with an explicit failure path.
 */
#pragma once

// For a harness that builds only part of the program: registers the application-wide states it lacks, so that the
// program's own shutdown finds every state it looks up. The single instance's objects live in `runtime_folder`.

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "host/lifecycle/application_close.hpp"
#include "host/lifecycle/single_instance_state.hpp"
#include "host/live_panels/live_panel_state.hpp"
#include "local_meeting_bot_automation/client/automation_state.hpp"
#include "meeting_bot/meeting_bot_handoff/meeting_bot_handoff.hpp"
#include "platform/clock.hpp"
#include "shell/state_registry.hpp"
#include "sidecar/local_core/sidecar_state.hpp"

namespace vornai_vizez_desktop::test_support {

inline void register_missing_program_states(shell::StateRegistry& states, platform::Clock& clock,
                                            const std::filesystem::path& runtime_folder) {
  if (!states.try_state<sidecar::SidecarState>()) states.manage(std::make_shared<sidecar::SidecarState>());
  if (!states.try_state<host::ApplicationCloseState>()) {
    states.manage(std::make_shared<host::ApplicationCloseState>(clock));
  }
  if (!states.try_state<host::LivePanelState>()) states.manage(std::make_shared<host::LivePanelState>(clock));
  if (!states.try_state<local_meeting_bot_automation::LocalMeetingBotAutomationState>()) {
    states.manage(std::make_shared<local_meeting_bot_automation::LocalMeetingBotAutomationState>(clock));
  }
  if (!states.try_state<meeting_bot::MeetingBotHandoff>()) {
    states.manage(std::make_shared<meeting_bot::MeetingBotHandoff>(clock));
  }
  if (!states.try_state<host::SingleInstanceState>()) {
    // Collects what the guard writes about a failure, so that the exception below can carry it.
    std::ostringstream errors;
    // The guard gets its variables through this lookup, which answers XDG_RUNTIME_DIR with the
    // given folder and reports any other name as unset. The folder is captured as a string of its
    // own, so the lookup does not depend on the caller's path.
    auto single_instance =
        host::run_single_instance_guard(clock, errors, [folder = runtime_folder.string()](std::string_view name) {
          return name == "XDG_RUNTIME_DIR" ? std::optional<std::string>(folder) : std::nullopt;
        });
    if (!single_instance) throw std::runtime_error("single instance guard failed: " + errors.str());
    states.manage(std::move(single_instance));
  }
}

}  // namespace vornai_vizez_desktop::test_support
