/*
 * Saves the places of the secondary windows, at once or after they have settled, and loads them
 * again. A save reads and clamps the window, takes the save turn, updates the layout held by
 * LivePanelState and replaces the whole file. Delayed saves leave a mark in that state for a saver
 * thread, which loops until nothing is pending and calls the same save for each settled label.
 */
#include "host/live_panels/live_panel_layout_save.hpp"

#include <chrono>
#include <string>
#include <system_error>

#include "platform/app_folders.hpp"
#include "platform/file_replace.hpp"
#include "host/live_panels/panel_size_limits.hpp"
#include "host/live_panels/panel_window_bounds.hpp"
#include "platform/link_safe_files.hpp"
#include "platform/files.hpp"

namespace vornai_vizez_desktop::host {
namespace {

std::unexpected<Error> layout_unavailable() { return fail(std::string(kLivePanelLayoutUnavailable)); }

// Saves are serialised by the save lock, so one process never races itself for the name.
std::filesystem::path temporary_layout_path(const std::filesystem::path& folder) {
  return platform::unique_temporary_name(folder, kLivePanelLayoutFileName);
}

Result<void> write_layout_file(const LivePanelLayout& layout) {
  auto path = live_panel_layout_path();
  if (!path) return layout_unavailable();
  auto folder = path->parent_path();
  if (folder.empty()) return layout_unavailable();
  std::error_code created;
  std::filesystem::create_directories(folder, created);
  if (created) return layout_unavailable();

  auto temporary = temporary_layout_path(folder);
  std::error_code ignored;
  // The bytes go to a new file in the same folder, and only a complete one takes the final name,
  // so a failed write leaves the earlier layout in place.
  auto written = platform::write_new_file_synced(temporary, format_live_panel_layout(layout));
  if (!written) {
    // An existing file of that name is someone else's; anything else this call created is its own to remove.
    if (written.error() != std::errc::file_exists) std::filesystem::remove(temporary, ignored);
    return layout_unavailable();
  }
  written->reset();
  if (!platform::replace_file_atomically(temporary, *path)) {
    std::filesystem::remove(temporary, ignored);
    return layout_unavailable();
  }
  return {};
}

// Sleeps before each check. With changes at 0 and 100 ms and checks at about 250 and 500 ms, the
// first finds an age of 150 and waits, the second finds 400 and saves.
void run_layout_saver(shell::Application& app, LivePanelState& state) {
  for (;;) {
    state.clock().sleep_for(kLivePanelLayoutCheckInterval);
    auto due = state.take_due_layout_saves(kLivePanelLayoutSettleTime);
    // The label is no longer pending, so a failed save is not repeated by this loop unless the
    // window changes again.
    for (const auto& label : due.labels) (void)save_live_panel_layout(app, state, label);
    // take_due_layout_saves has already given up the saver claim, so this thread must end: another
    // saver may be running by now.
    if (!due.more_pending) return;
  }
}

}  // namespace

Result<std::filesystem::path> live_panel_layout_path() {
  auto folders = platform::resolve_application_folders();
  if (!folders || folders->roaming_data.empty()) return layout_unavailable();
  return folders->roaming_data / kLivePanelLayoutFileName;
}

LivePanelLayout load_live_panel_layout() {
  auto path = live_panel_layout_path();
  if (!path) return {};
  auto bytes = platform::read_small_file(*path, kLivePanelLayoutReadLimit);
  if (!bytes) return {};
  return parse_live_panel_layout(*bytes);
}

Result<void> save_live_panel_layout(shell::Application& app, LivePanelState& state, std::string_view label) {
  if (!is_secondary_window_label(label)) return fail(std::string(kLivePanelUnavailable));
  auto window = app.get_window(label);
  if (!window) return fail(std::string(kLivePanelUnavailable));
  // Every window request is made before the save lock is taken: none of them may wait while it is held.
  const auto window_state = window->state();
  // A failed state read is refused only further down, hence the scale factor that falls back to
  // one.
  auto limits = *panel_size_limits(label, scale_factor_or_one(window_state));
  auto area = window_work_area(window_state, app);
  if (!area || !window_state) return fail(std::string(kLivePanelResizeUnavailable));
  auto bounds = window_bounds(*window_state);
  auto clamped = clamp_panel_bounds(bounds, limits, *area);
  if (clamped != bounds) TRY(apply_panel_bounds(*window, clamped));

  // Held until the return, over both the store and the write. Otherwise a save with an older copy
  // of the layout could write its file last and undo a newer one.
  auto turn = state.take_save_turn();
  auto layout = state.store_saved_bounds(turn, label, clamped);
  return write_layout_file(layout);
}

void schedule_live_panel_layout_save(shell::Application& app, LivePanelState& state, std::string_view label) {
  if (!is_secondary_window_label(label)) return;
  // Marked before the claim: either the running saver still sees the entry, or it has let go and
  // the claim below succeeds.
  state.mark_layout_changed(label);
  if (!state.claim_saver()) return;
  auto started = state.start_saver_thread(std::string(kLivePanelLayoutSaverThreadName),
                                          [&app, &state] { run_layout_saver(app, state); });
  // The entry stays pending; the next scheduling tries again.
  if (!started) state.release_saver();
}

void save_open_live_panel_layouts(shell::Application& app, LivePanelState& state) {
  for (auto label : kSecondaryWindowLabels) {
    if (app.get_window(label)) (void)save_live_panel_layout(app, state, label);
  }
}

}  // namespace vornai_vizez_desktop::host
