/*
 * Stands in for the window system under the Application base class, so that tests can drive and
 * inspect the shell without a desktop. Test calls that act as the user or the page are posted to
 * the loop; the base class's requests arrive at the protected overrides, which log or record them,
 * apply a scripted failure if one is set, and then read or change the window records. The window
 * records belong to the loop thread and have no lock. Scripted answers and recorded calls are
 * shared with the test's thread under `mutex_`, while `loop_mutex_` guards only the flags that
 * wake and end the loop.
 */
#pragma once

// An in-process shell for unit tests: a real event loop on the thread that calls run(), windows that are records,
// scripted monitors, work areas and scale factors, failures injected per operation, and one ordered log of every
// window request, event and process action.

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <future>
#include <optional>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "shell/application.hpp"

namespace vornai_vizez_desktop::shell {

class FakeApplication final : public Application {
 public:
  explicit FakeApplication(Builder builder) : Application(std::move(builder)) {
    // The default screen leaves 40 pixels at the bottom out of the work area, so code that mixes
    // up bounds and work area gives a different result.
    monitors_.push_back(Monitor{"fake-0", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1});
  }

  // The first monitor is the primary one.
  void set_monitors(std::vector<Monitor> monitors) {
    std::lock_guard lock(mutex_);
    // Windows already open keep the scale factor they were created with; their monitor is looked
    // up in the new list at the next state read.
    monitors_ = std::move(monitors);
  }
  // The next call of `operation` ("create", "show", "hide", "unminimize", "focus", "close", "navigate",
  // "set_inner_size", "set_outer_position", "state", "emit", "spawn") fails with `error`.
  void fail_next(std::string operation, std::string error) {
    std::lock_guard lock(mutex_);
    // One entry per operation: a second call before the first failure is used replaces its error
    // and does not queue another.
    failures_[std::move(operation)] = std::move(error);
  }
  // Every later call of `operation` fails with `error`.
  void fail_always(std::string operation, std::string error) {
    std::lock_guard lock(mutex_);
    // Nothing removes this entry again. While it stands, a fail_next for the same operation is not
    // used up.
    lasting_failures_[std::move(operation)] = std::move(error);
  }
  std::vector<std::string> log() const {
    // The readers return copies made under the lock, so a test can look while the loop thread goes
    // on recording.
    std::lock_guard lock(mutex_);
    return log_;
  }
  void note(std::string line) {
    // Takes `mutex_`, which is not recursive: a caller that already holds it would deadlock, so
    // methods here note first and lock afterwards.
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(line));
  }
  // Every window description the shell was asked to build, in order.
  std::vector<WindowSpec> created_specs() const {
    std::lock_guard lock(mutex_);
    return created_specs_;
  }
  // The windows whose state was read, in order.
  std::vector<std::string> state_queries() const {
    std::lock_guard lock(mutex_);
    return state_queries_;
  }
  std::vector<int> ended_process_codes() const {
    std::lock_guard lock(mutex_);
    return ended_codes_;
  }

  // Runs `work` on the loop thread and waits for it; after the loop's end, on the calling thread.
  void on_loop(std::function<void()> work) {
    // Only the posted work holds the promise: work the ending loop drops unrun breaks it instead of leaving the
    // caller waiting, and then runs here, as after the loop's end.
    std::promise<void> done;
    // The future has to be taken before the promise moves into the posted work. `work` can be
    // captured by reference because this function waits until that lambda has run or been dropped.
    auto finished = done.get_future();
    if (!post([&work, done = std::move(done)]() mutable {
          work();
          done.set_value();
        })) {
      work();
      return;
    }
    try {
      // A promise destroyed without a value makes get() throw std::future_error, which is how
      // dropped work shows itself.
      finished.get();
    } catch (const std::future_error&) {
      work();
    }
  }

  // What the user does; posted to the loop like the window system's own events.
  void user_closes(std::string label) {
    post([this, label] {
      note("event " + label + " close-requested");
      // True means that the close was held back, and the window stays. The event goes out even for
      // an unknown label; destroy then finds no record and does nothing.
      if (deliver_window_event(label, WindowEventKind::CloseRequested)) return;
      destroy(label);
    });
  }
  // A page's command message through the window's channel; `reply` gets the envelope on the loop thread.
  void page_sends(std::string label, std::string page_url, std::string text,
                  std::function<void(std::string)> reply) {
    post([this, label = std::move(label), page_url = std::move(page_url), text = std::move(text),
          reply = std::move(reply)]() mutable {
      // The lambda is mutable so that its captures can be moved on to the call.
      receive_command_message(std::move(label), std::move(page_url), text, std::move(reply));
    });
  }
  // How the user answers the dialogs that follow.
  void answer_dialogs(bool message_ok, std::optional<std::string> folder) {
    std::lock_guard lock(mutex_);
    // Until this is called, message dialogs answer false and folder dialogs answer with no folder.
    message_ok_ = message_ok;
    folder_ = std::move(folder);
  }
  std::vector<std::uint64_t> subscribers(std::string_view label, std::string_view event) const {
    return event_subscribers(label, event);
  }
  void new_page(std::string label) {
    post([this, label = std::move(label)] { page_ended(label); });
  }

  // What the window system says of one window from now on: the monitor it is on (none: on no monitor) instead of
  // the one that holds its centre, and its scale factor.
  void set_window_monitor(std::string label, std::optional<Monitor> monitor) {
    post([this, label = std::move(label), monitor = std::move(monitor)] {
      // Reaches only a window that is open when the posted work runs; an unknown label is ignored,
      // and the setting goes with the window's record. Assigning an empty `monitor` still fills
      // the outer optional, which is how "on no monitor" differs from "not scripted".
      if (auto found = windows_.find(label); found != windows_.end()) found->second.monitor = monitor;
    });
  }
  void set_window_scale(std::string label, int scale_factor) {
    post([this, label = std::move(label), scale_factor] {
      // Only the factor changes: the outer rectangle is in physical pixels and keeps its numbers.
      if (auto found = windows_.find(label); found != windows_.end()) found->second.scale_factor = scale_factor;
    });
  }

  void user_moves(std::string label, int x, int y) {
    post([this, label, x, y] {
      if (auto found = windows_.find(label); found != windows_.end()) {
        // The record changes before the event is delivered, so a handler that reads the window's
        // state sees the new position.
        found->second.outer.x = x;
        found->second.outer.y = y;
      }
      note("event " + label + " moved");
      deliver_window_event(label, WindowEventKind::Moved);
    });
  }

 protected:
  void run_loop() override {
    std::unique_lock lock(loop_mutex_);
    while (!quit_) {
      loop_wake_.wait(lock, [this] { return woken_ || quit_; });
      // Cleared before draining, so that a wake arriving during the drain sets it again and leads
      // to another pass.
      woken_ = false;
      // Posted work may call wake_loop or quit_loop, which lock the same mutex; draining with it
      // held would deadlock.
      lock.unlock();
      drain_posted();
      lock.lock();
    }
  }
  void quit_loop() override {
    std::lock_guard lock(loop_mutex_);
    quit_ = true;
  }
  void wake_loop() override {
    std::lock_guard lock(loop_mutex_);
    // The flag outlasts the notification: a wake that comes while the loop is not waiting is seen
    // by the next wait's condition.
    woken_ = true;
    loop_wake_.notify_one();
  }
  void end_process(int code) override {
    // The process goes on. The code is only recorded, for a test to read through
    // ended_process_codes.
    note("end-process " + std::to_string(code));
    std::lock_guard lock(mutex_);
    ended_codes_.push_back(code);
  }
  Result<void> spawn_new_instance(const std::vector<std::string>& arguments) override {
    std::string line = "spawn";
    // Arguments are joined by single spaces without quoting: {"--a", "b"} is logged as "spawn --a
    // b".
    for (const auto& argument : arguments) line += " " + argument;
    note(line);
    return injected("spawn");
  }
  void clean_up() override {
    note("clean-up");
    // The records go without Destroyed events.
    windows_.clear();
  }

  Result<void> do_create_window(const WindowSpec& spec) override {
    note("create " + spec.label + " " + spec.url + (spec.visible ? " visible" : " hidden"));
    {
      std::lock_guard lock(mutex_);
      // Recorded ahead of the scripted failure, so created_specs also holds windows whose creation
      // failed.
      created_specs_.push_back(spec);
    }
    TRY(injected("create"));
    const auto monitors = monitors_snapshot();
    // With no monitors scripted, a default Monitor stands in, with scale factor 1 and empty
    // rectangles.
    const Monitor primary = monitors.empty() ? Monitor{} : monitors.front();
    FakeWindow window;
    window.scale_factor = primary.scale_factor;
    // A spec is in logical pixels and the record in physical ones: a width of 800 at scale factor
    // 2 is stored as 1600. The factor is the first monitor's, wherever the window is placed.
    window.outer = {spec.x.value_or(primary.work_area.x) * window.scale_factor,
                    spec.y.value_or(primary.work_area.y) * window.scale_factor, spec.width * window.scale_factor,
                    spec.height * window.scale_factor};
    window.visible = spec.visible;
    windows_.emplace(spec.label, window);
    order_.push_back(spec.label);
    return {};
  }
  std::vector<std::string> do_window_labels() override { return order_; }
  Result<void> do_window_request(std::string_view label, const WindowRequest& window_request) override {
    // The visit picks the `apply` instance for the request's own type, so each branch there is
    // chosen at compile time.
    return std::visit([&](const auto& r) { return apply(std::string(label), r); }, window_request);
  }
  Result<WindowState> do_window_state(std::string_view label) override {
    {
      std::lock_guard lock(mutex_);
      // Recorded before anything can fail, so reads of missing windows count too. State reads
      // appear in this list and not in the log.
      state_queries_.emplace_back(label);
    }
    TRY(injected("state"));
    auto found = windows_.find(std::string(label));
    if (found == windows_.end()) return fail("window_not_found");
    const FakeWindow& window = found->second;
    WindowState state;
    state.outer = window.outer;
    // The fake draws no frame, so the inner size equals the outer size.
    state.inner_width = window.outer.width;
    state.inner_height = window.outer.height;
    state.scale_factor = window.scale_factor;
    state.visible = window.visible;
    state.minimized = window.minimized;
    state.focused = window.focused;
    // A scripted monitor ends the search even when it is empty, leaving the window on no monitor.
    if (window.monitor) {
      state.monitor = *window.monitor;
      return state;
    }
    for (const auto& monitor : monitors_snapshot()) {
      const Rect& b = monitor.bounds;
      int cx = window.outer.x + window.outer.width / 2;
      int cy = window.outer.y + window.outer.height / 2;
      // The far edges are exclusive, so a centre on a shared edge belongs to one monitor only.
      // With screens starting at x 0 and 1920, a window 800 wide at x 1520 has its centre at 1920
      // and is on the second. Where monitors overlap the last match wins, and with no match the
      // monitor stays empty.
      if (cx >= b.x && cx < b.x + b.width && cy >= b.y && cy < b.y + b.height) state.monitor = monitor;
    }
    return state;
  }
  Result<void> do_emit(std::string_view label, std::string_view event, std::string_view payload_json) override {
    // The log is where the payload ends up: no page receives it, and an emit that fails below is
    // logged as well.
    note("emit " + std::string(label) + " " + std::string(event) + " " + std::string(payload_json));
    TRY(injected("emit"));
    if (!windows_.contains(std::string(label))) return fail("window_not_found");
    return {};
  }
  std::vector<Monitor> do_monitors() override { return monitors_snapshot(); }
  void do_message_dialog(std::string_view label, const MessageDialog& dialog,
                         std::function<void(Result<bool>)> done) override {
    note("message-dialog " + std::string(label) + " " + dialog.title + "|" + dialog.message + "|" +
         dialog.ok_label + "|" + dialog.cancel_label);
    if (!windows_.contains(std::string(label))) return done(fail("window_not_found"));
    std::lock_guard lock(mutex_);
    done(message_ok_);
  }
  void do_folder_dialog(std::string_view label, const std::string& title,
                        std::function<void(Result<std::optional<std::string>>)> done) override {
    note("folder-dialog " + std::string(label) + " " + title);
    if (!windows_.contains(std::string(label))) return done(fail("window_not_found"));
    // The answer is copied out so that the lock is released before `done` runs; the callback may
    // call methods that take `mutex_`.
    std::optional<std::string> folder;
    {
      std::lock_guard lock(mutex_);
      folder = folder_;
    }
    done(std::move(folder));
  }

 private:
  // One window as the fake knows it, with `outer` in physical pixels. A new record is not
  // minimized or focused, whatever its spec asked for.
  struct FakeWindow {
    Rect outer;
    int scale_factor = 1;
    bool visible = false;
    bool minimized = false;
    bool focused = false;
    // Two levels: outer empty means the centre decides, outer set with nothing inside means on no
    // monitor, and both set names the monitor.
    std::optional<std::optional<Monitor>> monitor;  // scripted by set_window_monitor
  };

  template <typename R>
  Result<void> apply(const std::string& label, const R& r) {
    // Indexed by the variant's alternative, so the order must follow WindowRequest: SetInnerSize
    // is alternative 6 and gives "set_inner_size". The names are also the keys that fail_next and
    // fail_always match, and a new request type needs its name here or the lookup runs past the
    // end.
    static constexpr const char* kNames[] = {"show",     "hide",           "unminimize",        "focus",
                                             "close",    "navigate",       "set_inner_size",    "set_outer_position",
                                             "start_dragging", "start_resize_dragging"};
    const std::string name = kNames[WindowRequest(r).index()];
    std::string line = name + " " + label;
    if constexpr (std::is_same_v<R, request::Navigate>) line += " " + r.url;
    if constexpr (std::is_same_v<R, request::SetInnerSize>) {
      line += " " + std::to_string(r.width) + "x" + std::to_string(r.height);
    }
    if constexpr (std::is_same_v<R, request::SetOuterPosition>) {
      line += " " + std::to_string(r.x) + "," + std::to_string(r.y);
    }
    // The edge is logged by its position in ResizeEdge, so SouthEast appears as 3.
    if constexpr (std::is_same_v<R, request::StartResizeDragging>) line += " " + std::to_string(int(r.edge));
    note(line);
    // Comes before the lookup, so a scripted error takes precedence over "window_not_found" and is
    // used up even when the window does not exist.
    TRY(injected(name));
    auto found = windows_.find(label);
    if (found == windows_.end()) return fail("window_not_found");
    FakeWindow& window = found->second;
    if constexpr (std::is_same_v<R, request::Show>) window.visible = true;
    if constexpr (std::is_same_v<R, request::Hide>) window.visible = false;
    if constexpr (std::is_same_v<R, request::Unminimize>) window.minimized = false;
    if constexpr (std::is_same_v<R, request::Focus>) window.focused = true;
    if constexpr (std::is_same_v<R, request::Close>) {
      // As in user_closes, but logged as a "close" request, without a "close-requested" line.
      // After destroy the `window` reference is dead; the branches below belong to other request
      // types and do not touch it.
      if (!deliver_window_event(label, WindowEventKind::CloseRequested)) destroy(label);
    }
    if constexpr (std::is_same_v<R, request::SetInnerSize>) {
      // Changes the record alone: no Resized event follows, and a position request likewise brings
      // no Moved event, unlike user_moves.
      window.outer.width = r.width;
      window.outer.height = r.height;
    }
    if constexpr (std::is_same_v<R, request::SetOuterPosition>) {
      window.outer.x = r.x;
      window.outer.y = r.y;
    }
    return {};
  }

  void destroy(const std::string& label) {
    // A handler may already have destroyed the window during the close request; stopping here
    // keeps Destroyed from being delivered twice.
    if (windows_.erase(label) == 0) return;
    std::erase(order_, label);
    note("event " + label + " destroyed");
    // Delivered after the record and label are gone, so a handler that asks for this window's
    // state gets "window_not_found".
    deliver_window_event(label, WindowEventKind::Destroyed);
  }

  Result<void> injected(const std::string& operation) {
    std::lock_guard lock(mutex_);
    // Lasting failures are looked up first and stay in place; a single failure below is erased as
    // it is returned.
    if (auto lasting = lasting_failures_.find(operation); lasting != lasting_failures_.end()) {
      return fail(lasting->second);
    }
    auto found = failures_.find(operation);
    if (found == failures_.end()) return {};
    // Moved out before the erase, which destroys the stored string.
    std::string error = std::move(found->second);
    failures_.erase(found);
    return fail(std::move(error));
  }

  std::vector<Monitor> monitors_snapshot() const {
    // Returns a copy so that callers can walk the list without holding the lock.
    std::lock_guard lock(mutex_);
    return monitors_;
  }

  // Loop thread only.
  std::map<std::string, FakeWindow> windows_;
  // Labels in order of creation, which the map, sorted by label, cannot give.
  std::vector<std::string> order_;

  // Guards the members from here down to `folder_`; mutable so that the const readers can lock it.
  mutable std::mutex mutex_;
  std::vector<Monitor> monitors_;
  std::map<std::string, std::string> failures_;
  std::map<std::string, std::string> lasting_failures_;
  std::vector<std::string> log_;
  std::vector<WindowSpec> created_specs_;
  std::vector<int> ended_codes_;
  std::vector<std::string> state_queries_;
  bool message_ok_ = false;
  std::optional<std::string> folder_;

  std::mutex loop_mutex_;
  std::condition_variable loop_wake_;
  bool woken_ = false;
  // Not set back to false, so a second run_loop on the same object returns at once.
  bool quit_ = false;
};

}  // namespace vornai_vizez_desktop::shell
