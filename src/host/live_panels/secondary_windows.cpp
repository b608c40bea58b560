/*
 * Creates, shows and hides the application's secondary windows and exposes this as commands. A
 * fixed spec describes each window; a show builds the window from it if needed, places it from the
 * saved layout, makes it visible and focused, and only then emits events. A hide checks which
 * window is asking, hides the target and saves its layout. Move and resize events feed the same
 * layout through scheduled saves, and show commands are serialized by a set of locks that their
 * handlers share.
 */
#include "host/live_panels/secondary_windows.hpp"

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "context/app_context.hpp"
#include "host/live_panels/live_panel_layout_save.hpp"
#include "host/live_panels/panel_size_limits.hpp"
#include "host/live_panels/panel_window_bounds.hpp"
#include "host/live_panels/secondary_window_placement.hpp"

namespace vornai_vizez_desktop::host {
namespace {

// The minimum and maximum sizes in these specs repeat the table in panel_size_limits.cpp (here
// 480, 300, 1200, 1600). Change both together, or placement will clamp to other limits than the
// window was created with.
constexpr LivePanelSpec kSummaryPanel{
    480, 500, 480, 300, 1200, 1600, 770, 96, "summary", kSummaryPanelLabel, "surface=live-panel&panel=summary",
    "VornAI Daruv · リアルタイム要約", true, true, true, false, true, true, false, false, false};
constexpr LivePanelSpec kTranslationPanel{
    720, 320, 560, 300, 1920, 1200, 28, 96, "translation", kTranslationPanelLabel,
    "surface=live-panel&panel=translation", "VornAI Daruv · リアルタイム翻訳", true, true, true, false, true, true,
    false, false, false};
constexpr LivePanelSpec kRecordingControl{
    480, 176, 400, 176, 680, 320, 750, 48, "control", kRecordingControlLabel, "surface=recording-control",
    "VornAI Daruv · 録音コントロール", true, true, true, false, true, false, false, false, false};

constexpr std::array<const LivePanelSpec*, 3> kSpecs = {&kSummaryPanel, &kTranslationPanel, &kRecordingControl};

// Searches all three specs, the recording control included, while find_live_panel_spec knows just
// the two panels.
const LivePanelSpec* spec_of_label(std::string_view label) {
  for (const auto* spec : kSpecs) {
    if (spec->label == label) return spec;
  }
  return nullptr;
}

int logical(double value) { return static_cast<int>(std::lround(value)); }

// The window `spec` describes, built hidden and placed when it does not exist yet, placed again from the saved layout
// when it does. A failed placement leaves the window where it is.
Result<void> prepare_window(shell::Application& app, const LivePanelState& state, const LivePanelSpec& spec) {
  if (!app.get_window(spec.label)) TRY(app.create_window(secondary_window_spec(spec)));
  // Looked up again so that a new window and an existing one take the same path from here on.
  auto window = app.get_window(spec.label);
  if (!window) return fail("window_not_found");
  (void)place_secondary_window(app, state, *window, spec.label);
  return {};
}

Result<void> show_and_focus(shell::Application& app, std::string_view label) {
  auto window = app.get_window(label);
  if (!window) return fail("window_not_found");
  // Focus is requested only after the show succeeded; a failure in either step is returned to the
  // caller.
  TRY(window->show());
  TRY(window->set_focus());
  return {};
}

// Two quick shows of one window run as two tasks; each show holds its window's turn, so the second finds the
// window the first built instead of racing it to the same label. Hides never take a turn: they run on the loop
// thread, which a show waits for.
class ShowTurns {
 public:
  std::unique_lock<std::mutex> take(std::string_view label) {
    std::lock_guard guard(mutex_);
    return std::unique_lock(turns_[std::string(label)]);
  }

 private:
  std::mutex mutex_;
  // Entries are never erased, and a std::map does not move its nodes on insertion, so a lock
  // handed out by take stays valid when another label is added. The locks must not outlive this
  // object.
  std::map<std::string, std::mutex, std::less<>> turns_;
};

}  // namespace

// "control" gives null here, so show_live_panel refuses the recording control, which has its own
// command. hide_live_panel does accept that name because it searches kSpecs.
const LivePanelSpec* find_live_panel_spec(std::string_view panel) {
  if (panel == kSummaryPanel.panel) return &kSummaryPanel;
  if (panel == kTranslationPanel.panel) return &kTranslationPanel;
  return nullptr;
}

const LivePanelSpec& recording_control_spec() { return kRecordingControl; }

// The part after "#" is a URL fragment, which is not sent with the request; it is there for the
// loaded page to read, as in "/#surface=live-panel&panel=summary".
std::string secondary_window_url(const LivePanelSpec& spec) {
  return std::string(context::kLocalCoreOrigin) + "/#" + std::string(spec.url_fragment);
}

shell::WindowSpec secondary_window_spec(const LivePanelSpec& spec) {
  shell::WindowSpec window;
  window.label = spec.label;
  window.url = secondary_window_url(spec);
  window.title = spec.title;
  window.width = logical(spec.width);
  window.height = logical(spec.height);
  window.min_width = logical(spec.min_width);
  window.min_height = logical(spec.min_height);
  window.max_width = logical(spec.max_width);
  window.max_height = logical(spec.max_height);
  window.x = logical(spec.x);
  window.y = logical(spec.y);
  window.resizable = spec.resizable;
  window.transparent = spec.transparent;
  window.skip_taskbar = spec.skip_taskbar;
  window.maximizable = spec.maximizable;
  window.always_on_top = spec.always_on_top;
  // Exclusion from capture has no window setting on Linux (see apply_capture_protection).
  window.decorations = spec.decorations;
  window.shadow = spec.shadow;
  window.visible = spec.visible;
  return window;
}

// Sent to the named window alone, after a show and again on each Focused event, so its page must
// cope with receiving it repeatedly. A label without a spec emits nothing.
void emit_secondary_surface_shown(shell::Application& app, std::string_view label) {
  const auto* spec = spec_of_label(label);
  if (spec == nullptr) return;
  (void)app.emit_to(label, kSecondarySurfaceShownEvent, nlohmann::json{{"panel", spec->panel}}.dump());
}

void emit_recording_control_visibility(shell::Application& app, bool visible) {
  (void)app.emit_all(kRecordingControlVisibilityEvent, nlohmann::json{{"visible", visible}}.dump());
}

// Capture protection is applied between preparing and showing the window. Its status is not
// examined here but returned to the caller, while a failure to prepare, show or focus ends the
// call with one common code and no event.
Result<CaptureProtectionStatus> show_live_panel(shell::Application& app, const LivePanelState& state, std::string_view panel) {
  const auto* spec = find_live_panel_spec(panel);
  if (spec == nullptr) return fail(std::string(kLivePanelUnavailable));
  if (!prepare_window(app, state, *spec)) return fail(std::string(kLivePanelUnavailable));
  // Windows clears the system backdrop here; Linux has no system backdrop.
  auto status = apply_capture_protection(spec->label);
  if (!show_and_focus(app, spec->label)) return fail(std::string(kLivePanelUnavailable));
  emit_secondary_surface_shown(app, spec->label);
  return status;
}

Result<void> show_recording_control(shell::Application& app, const LivePanelState& state) {
  const auto& spec = recording_control_spec();
  if (!prepare_window(app, state, spec)) return fail(std::string(kRecordingControlUnavailable));
  if (!show_and_focus(app, spec.label)) return fail(std::string(kRecordingControlUnavailable));
  // Broadcast only once the window is shown and focused, so a failed show never announces a
  // visible control.
  emit_recording_control_visibility(app, true);
  emit_secondary_surface_shown(app, spec.label);
  return {};
}

// The main window may hide any of the three windows, and a secondary window only itself; other
// combinations are forbidden. A missing target counts as already hidden for the main window but is
// an error for a window naming itself.
Result<void> hide_live_panel(shell::Application& app, LivePanelState& state, std::string_view calling_label, std::string_view panel) {
  const LivePanelSpec* target = nullptr;
  for (const auto* spec : kSpecs) {
    if (spec->panel == panel) target = spec;
  }
  if (target == nullptr) return fail(std::string(kLivePanelUnavailable));
  const bool is_control = target->label == kRecordingControlLabel;

  std::optional<shell::Window> window;
  if (calling_label == context::kMainWindowLabel) {
    window = app.get_window(target->label);
    if (!window) {
      // Still announced when there is no window, so listeners end up with the control marked as
      // hidden.
      if (is_control) emit_recording_control_visibility(app, false);
      return {};
    }
  } else if (calling_label == target->label) {
    window = app.get_window(calling_label);
    if (!window) return fail(std::string(kLivePanelUnavailable));
  } else {
    return fail(std::string(kLivePanelForbidden));
  }

  if (!window->hide()) return fail(std::string(kLivePanelUnavailable));
  if (is_control) emit_recording_control_visibility(app, false);
  (void)save_live_panel_layout(app, state, target->label);
  // The hide has succeeded by now, so a failed layout save is ignored and not reported.
  return {};
}

void handle_secondary_window_event(shell::Application& app, LivePanelState& state, std::string_view label, shell::WindowEventKind kind) {
  switch (kind) {
    case shell::WindowEventKind::Moved:
    case shell::WindowEventKind::Resized:
      // Moves and resizes go through the scheduler, unlike a hide, which saves directly.
      schedule_live_panel_layout_save(app, state, label);
      return;
    case shell::WindowEventKind::Focused:
      emit_secondary_surface_shown(app, label);
      return;
    default:
      return;
  }
}

std::vector<CommandRoute> secondary_window_command_routes(shell::Application& app) {
  // Both show handlers hold this object through the shared pointer, so it lives as long as they
  // do. The application is captured by reference and must outlive the routes.
  auto turns = std::make_shared<ShowTurns>();
  return {
      {"show_live_panel", CommandRuns::Task,
       [&app, turns](CommandInvocation& call) -> Result<nlohmann::json> {
         auto panel = TRY(call.arguments.text("panel"));
         // Checked before taking a turn, so an unknown panel name adds no entry to the lock map.
         const auto* spec = find_live_panel_spec(panel);
         if (spec == nullptr) return fail(std::string(kLivePanelUnavailable));
         // Held until the handler returns, which covers the lookup, creation, placement and show
         // of the window.
         auto turn = turns->take(spec->label);
         auto status = TRY(show_live_panel(app, call.state<LivePanelState>(), panel));
         return status.to_json();
       }},
      {"hide_live_panel", CommandRuns::Sync,
       [&app](CommandInvocation& call) -> Result<nlohmann::json> {
         auto panel = TRY(call.arguments.text("panel"));
         // The caller's identity comes from the invocation's window label, not from an argument,
         // and hide_live_panel bases its permission check on it.
         TRY(hide_live_panel(app, call.state<LivePanelState>(), call.window_label(), panel));
         return nullptr;
       }},
      {"show_recording_control", CommandRuns::Task,
       [&app, turns](CommandInvocation& call) -> Result<nlohmann::json> {
         auto turn = turns->take(kRecordingControlLabel);
         TRY(show_recording_control(app, call.state<LivePanelState>()));
         return nullptr;
       }},
      capture_protection_command_route(),
  };
}

}  // namespace vornai_vizez_desktop::host
