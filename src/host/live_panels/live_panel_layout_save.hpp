#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "host/live_panels/live_panel_layout.hpp"
#include "host/live_panels/live_panel_state.hpp"
#include "platform/error.hpp"
#include "shell/application.hpp"

namespace vornai_vizez_desktop::host {

inline constexpr std::string_view kLivePanelLayoutSaverThreadName = "vornai-live-panel-layout";
// A window counts as settled once its last move or resize is this old; the saver checks this often.
inline constexpr std::chrono::milliseconds kLivePanelLayoutSettleTime{250};
inline constexpr std::chrono::milliseconds kLivePanelLayoutCheckInterval{250};

// The layout file in the roaming data folder; "live_panel_layout_unavailable" when that folder is unknown.
Result<std::filesystem::path> live_panel_layout_path();

// The saved layout, or the default one for every problem: no file, a link, a folder, a FIFO, too large, not
// acceptable.
LivePanelLayout load_live_panel_layout();

// Keeps the window within its limits and work area, stores its bounds in the layout and writes the whole layout
// file through an atomic replace.
Result<void> save_live_panel_layout(shell::Application& app, LivePanelState& state, std::string_view label);

// Notes a move or resize of a secondary window; its layout is saved once it has settled. Other labels are ignored.
// The saver thread uses `app`, which outlives it (the shutdown joins the savers).
void schedule_live_panel_layout_save(shell::Application& app, LivePanelState& state, std::string_view label);

// The shutdown's saves: every secondary window that exists, errors dropped.
void save_open_live_panel_layouts(shell::Application& app, LivePanelState& state);

}  // namespace vornai_vizez_desktop::host
