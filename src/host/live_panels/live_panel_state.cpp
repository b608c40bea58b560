/*
 * Holds what the panel commands and the layout savers share: the resize sessions, the layout, the
 * pending saves and the saver threads. Each of these has its own mutex, and readers get copies, so
 * no lock is held outside a call except the save turn. A change is marked, a saver is claimed and
 * started, and that saver takes the due labels until none is left.
 */
#include "host/live_panels/live_panel_state.hpp"

namespace vornai_vizez_desktop::host {

LivePanelState::LivePanelState(platform::Clock& clock) : clock_(clock) {}

// Saver bodies may use this object, so they have to end before its members are destroyed.
LivePanelState::~LivePanelState() { join_saver_threads(); }

void LivePanelState::store_resize_session(std::string_view label, const PanelResizeSession& session) {
  std::lock_guard lock(resize_mutex_);
  resize_sessions_.insert_or_assign(std::string(label), session);
}

std::optional<PanelResizeSession> LivePanelState::find_resize_session(std::string_view label) const {
  std::lock_guard lock(resize_mutex_);
  auto found = resize_sessions_.find(label);
  if (found == resize_sessions_.end()) return std::nullopt;
  return found->second;
}

void LivePanelState::remove_resize_session(std::string_view label) {
  std::lock_guard lock(resize_mutex_);
  auto found = resize_sessions_.find(label);
  if (found != resize_sessions_.end()) resize_sessions_.erase(found);
}

LivePanelLayout LivePanelState::layout() const {
  std::lock_guard lock(layout_mutex_);
  return layout_;
}

std::optional<LivePanelBounds> LivePanelState::saved_bounds(std::string_view label) const {
  std::lock_guard lock(layout_mutex_);
  const auto* entry = layout_entry(layout_, label);
  return entry ? *entry : std::nullopt;
}

void LivePanelState::replace_layout(const LivePanelLayout& layout) {
  std::lock_guard lock(layout_mutex_);
  layout_ = layout;
}

LivePanelState::SaveTurn LivePanelState::take_save_turn() { return SaveTurn(save_mutex_); }

// The unused turn makes the caller show that it holds the save lock, which is therefore taken
// before the layout lock. An unknown label changes nothing, and the copy returned is the one to
// write.
LivePanelLayout LivePanelState::store_saved_bounds(const SaveTurn&, std::string_view label,
                                                   const LivePanelBounds& bounds) {
  std::lock_guard lock(layout_mutex_);
  if (auto* entry = layout_entry(layout_, label)) *entry = bounds;
  return layout_;
}

void LivePanelState::mark_layout_changed(std::string_view label) {
  auto now = clock_.now();
  std::lock_guard lock(pending_mutex_);
  auto [entry, added] = pending_saves_.try_emplace(std::string(label), now);
  // The time was read before the lock, so two callers may arrive out of order; the later time
  // wins.
  if (!added && now > entry->second) entry->second = now;
}

LivePanelState::DueSaves LivePanelState::take_due_layout_saves(platform::Clock::Duration settle) {
  std::lock_guard lock(pending_mutex_);
  auto now = clock_.now();
  DueSaves due;
  for (auto entry = pending_saves_.begin(); entry != pending_saves_.end();) {
    // With a settle time of 250 ms, an entry marked at 1000 stays at 1240 and is taken at 1250.
    if (now - entry->second >= settle) {
      due.labels.push_back(entry->first);
      entry = pending_saves_.erase(entry);
    } else {
      ++entry;
    }
  }
  due.more_pending = !pending_saves_.empty();
  // Cleared while the pending lock is held, so no mark can slip in between the empty check and the
  // release and be left without a saver.
  if (!due.more_pending) saver_running_.store(false);
  return due;
}

bool LivePanelState::pending_layout_save(std::string_view label) const {
  std::lock_guard lock(pending_mutex_);
  return pending_saves_.find(label) != pending_saves_.end();
}

bool LivePanelState::claim_saver() {
  bool expected = false;
  // Of several callers at once, one gets true and must start a saver or release the claim.
  return saver_running_.compare_exchange_strong(expected, true);
}

void LivePanelState::release_saver() { saver_running_.store(false); }

Result<void> LivePanelState::start_saver_thread(std::string name, std::function<void()> body) {
  std::lock_guard lock(threads_mutex_);
  // Finished threads are joined here so the list does not grow; done is set after the body, so the
  // join is brief.
  saver_threads_.remove_if([](SaverThread& t) {
    if (!t.done->load()) return false;
    t.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto thread = platform::NamedThread::start(std::move(name), [body = std::move(body), done] {
    body();
    done->store(true);
  });
  if (!thread) return std::unexpected(thread.error());
  saver_threads_.push_back({std::move(*thread), std::move(done)});
  return {};
}

void LivePanelState::join_saver_threads() {
  std::list<SaverThread> threads;
  {
    std::lock_guard lock(threads_mutex_);
    // Moved out so that the joins run without the lock. Nothing tells a saver to stop, so a join
    // lasts until its body returns.
    threads.swap(saver_threads_);
  }
  for (auto& t : threads) t.thread.join();
}

}  // namespace vornai_vizez_desktop::host
