#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/live_panels/live_panel_layout.hpp"
#include "host/live_panels/panel_resize_session.hpp"
#include "platform/clock.hpp"
#include "platform/error.hpp"
#include "platform/thread.hpp"

namespace vornai_vizez_desktop::host {

// The live panels' application-wide state: resize gestures, pending layout saves, the layout in memory and the
// saver threads. Each field has its own lock; a layout save takes the save lock before the layout lock, and every
// other lock is held only to read or change one entry.
class LivePanelState {
 public:
  explicit LivePanelState(platform::Clock& clock = platform::system_clock());
  LivePanelState(const LivePanelState&) = delete;
  LivePanelState& operator=(const LivePanelState&) = delete;
  // Joins the saver threads; they finish their pending saves first.
  ~LivePanelState();

  platform::Clock& clock() const { return clock_; }

  // Resize gestures by window label; an entry is stored whole, copied whole and removed whole.
  void store_resize_session(std::string_view label, const PanelResizeSession& session);
  std::optional<PanelResizeSession> find_resize_session(std::string_view label) const;
  void remove_resize_session(std::string_view label);

  // The layout in memory: a copy, the saved bounds of one label, and the replacement that setup makes.
  LivePanelLayout layout() const;
  std::optional<LivePanelBounds> saved_bounds(std::string_view label) const;
  void replace_layout(const LivePanelLayout& layout);

  // Proof that the save lock is held, so the layout can be changed only inside a save.
  class SaveTurn {
   public:
    explicit SaveTurn(std::mutex& save_lock) : lock_(save_lock) {}

   private:
    std::unique_lock<std::mutex> lock_;
  };
  SaveTurn take_save_turn();
  // Stores the label's bounds and returns the whole layout to write.
  LivePanelLayout store_saved_bounds(const SaveTurn& turn, std::string_view label, const LivePanelBounds& bounds);

  // Pending saves: the label's last change is now.
  void mark_layout_changed(std::string_view label);
  struct DueSaves {
    std::vector<std::string> labels;
    bool more_pending = false;
  };
  // Removes and returns the labels whose last change is at least `settle` old. When nothing stays pending the
  // saver-running flag is cleared under the same lock, so a scheduling after it starts a new saver.
  DueSaves take_due_layout_saves(platform::Clock::Duration settle);
  bool pending_layout_save(std::string_view label) const;

  // The one saver responsible for the pending saves: claimed by compare-and-exchange before its thread starts.
  bool claim_saver();
  void release_saver();
  bool saver_running() const { return saver_running_.load(); }
  // Starts a saver thread; finished ones are joined here, the rest in the destructor.
  Result<void> start_saver_thread(std::string name, std::function<void()> body);
  // Waits for every saver thread; for the shutdown and for tests.
  void join_saver_threads();

 private:
  platform::Clock& clock_;

  mutable std::mutex resize_mutex_;
  std::map<std::string, PanelResizeSession, std::less<>> resize_sessions_;

  mutable std::mutex pending_mutex_;
  std::map<std::string, platform::Clock::TimePoint, std::less<>> pending_saves_;

  mutable std::mutex layout_mutex_;
  LivePanelLayout layout_;

  std::mutex save_mutex_;

  std::atomic<bool> saver_running_{false};

  struct SaverThread {
    platform::NamedThread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex threads_mutex_;
  std::list<SaverThread> saver_threads_;
};

}  // namespace vornai_vizez_desktop::host
