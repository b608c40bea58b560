/*
 * Assembles the fixed data the host works from: product strings, main window, content security
 * policy, command grants and icon. The grants start as capabilities, each a set of windows with a
 * set of commands, and are turned round into a map from command to entries, so that admission can
 * look a command up by name. A remote pattern that does not parse ends the program while the
 * context is being built.
 */
#include "context/app_context.hpp"

#include <utility>

#include "context/default_icon.hpp"
#include "context/grant_pattern.hpp"
#include "platform/fatal.hpp"

namespace vornai_vizez_desktop::context {
namespace {

// For a page on the asset origin 'self' does not cover the local core, so connect-src and
// media-src name it. The script hashes are added later, behind the sources of script-src.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; connect-src 'self' http://127.0.0.1:8765; "
    "media-src 'self' http://127.0.0.1:8765 blob:; img-src 'self' data:; style-src 'self'; frame-src 'none'; "
    "object-src 'none'; base-uri 'none'; form-action 'self'";

// Has to keep the same host and port as the policy above, or pages and grants would disagree about
// the local core.
constexpr std::string_view kRemotePattern = "http://127.0.0.1:8765/*";

// Each window listed gets each command listed. The command names are views, so they must point at
// literals or other text that outlives the grants.
struct Capability {
  std::string_view name;
  std::vector<std::string> windows;
  std::vector<std::string_view> commands;
};

// The two capabilities in their order; a command granted by both gets the "default" entries first.
std::vector<Capability> capabilities() {
  return {
      {"default",
       {std::string(kMainWindowLabel)},
       {"show_live_panel",
        "hide_live_panel",
        "show_recording_control",
        "exit_application",
        "defer_application_exit",
        "cancel_application_exit",
        "open_windows_sound_settings",
        "open_managed_cloud_verification",
        "open_managed_cloud_storage_settings",
        "get_storage_location",
        "preview_storage_change",
        "apply_storage_change",
        "rollback_storage_location",
        "detect_meeting_tools",
        "start_local_meeting_bot_session",
        "get_local_meeting_bot_session",
        "leave_local_meeting_bot_session",
        "cancel_local_meeting_bot_session",
        "extend_local_meeting_bot_waiting_room",
        "start_meeting_bot_handoff",
        "stop_meeting_bot_handoff",
        "get_meeting_bot_handoff",
        "take_meeting_bot_handoff",
        "plugin:dialog|message",
        "plugin:dialog|open",
        "plugin:event|emit",
        "plugin:event|listen",
        "plugin:event|unlisten"}},
      {"live-panels",
       {std::string(kRecordingControlLabel), std::string(kSummaryPanelLabel), std::string(kTranslationPanelLabel)},
       {"begin_live_panel_resize", "update_live_panel_resize", "end_live_panel_resize", "nudge_live_panel_position",
        "get_live_panel_capture_protection", "focus_main_window", "hide_live_panel", "minimize_live_panel",
        "plugin:event|emit", "plugin:event|listen", "plugin:event|unlisten", "plugin:window|start_dragging",
        "plugin:window|start_resize_dragging"}},
  };
}

std::map<std::string, std::vector<GrantEntry>, std::less<>> resolve_grants() {
  std::map<std::string, std::vector<GrantEntry>, std::less<>> grants;
  for (const Capability& capability : capabilities()) {
    for (std::string_view command : capability.commands) {
      // The first mention creates an empty list and a later capability appends to it:
      // hide_live_panel, named by both, ends with four entries, local and remote for the main
      // window, then local and remote for the panels.
      auto& entries = grants[std::string(command)];
      // A local entry needs no pattern, because admission compares the page with the asset origin
      // instead.
      entries.push_back({ExecutionContext::Local, "", capability.windows});
      entries.push_back({ExecutionContext::Remote, std::string(kRemotePattern), capability.windows});
    }
  }
  // Admission parses these patterns on every call; one that does not parse is a build fault, not a refusal.
  for (const auto& [command, entries] : grants) {
    for (const GrantEntry& entry : entries) {
      if (entry.context == ExecutionContext::Remote && !parse_grant_pattern(entry.remote_pattern)) {
        platform::fatal_error("grant pattern of " + command + " does not parse: " + entry.remote_pattern);
      }
    }
  }
  return grants;
}

WindowConfig main_window() {
  WindowConfig window;
  window.label = std::string(kMainWindowLabel);
  window.url = "index.html?ui=20260828-final";
  window.title = "VornAI Daruv";
  window.width = 1440;
  window.height = 900;
  window.min_width = 900;
  window.min_height = 620;
  window.visible = false;  // shown by the host once the local core is ready
  window.devtools = false;
  return window;
}

}  // namespace

// The embedded table is held as spans, not copied, so the arrays behind it must outlive the
// returned context.
AppContext build_app_context(EmbeddedAssets embedded) {
  AppContext context;
  context.product_name = "VornAI Daruv";
  context.version = "0.2.0-beta.10";
  context.identifier = "ai.vorn.vizez";
  context.description = "VornAI Daruv managed desktop host";
  context.package_name = "vornai-voice-desktop";
  context.main_window = main_window();
  context.content_security_policy = std::string(kContentSecurityPolicy);
  context.embedded = embedded;
  context.grants = resolve_grants();
  context.default_icon_rgba = default_icon_rgba();
  return context;
}

}  // namespace vornai_vizez_desktop::context
