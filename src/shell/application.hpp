#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/error.hpp"
#include "shell/event_subscriptions.hpp"
#include "shell/run_event.hpp"
#include "shell/state_registry.hpp"
#include "shell/window.hpp"

namespace vornai_vizez_desktop::shell {

// A restart asks for this code, so that the shutdown runs as for any exit; the old process then ends with 0.
inline constexpr int kRestartExitCode = 2147483647;

using RunHandler = std::function<void(Application&, RunEvent&)>;
// The setup hook: runs once on the loop thread when the loop is ready, after the configured windows exist.
using SetupHook = std::function<Result<void>(Application&)>;
// Decides every navigation of every frame of every window: true lets it go on.
using NavigationGuard = std::function<bool(std::string_view url)>;

// One call that came through the command channel: the page's command name and argument object, the calling
// window's label (known from its web view, never from the message) and the committed main-frame address of its
// page. `answer` takes the result or the rejection text, from any thread; only its first call counts.
struct ChannelCall {
  std::string name;
  nlohmann::json arguments;
  std::string window_label;
  std::string page_url;
  // An ordered value: a reply keeps the key order its command gave it.
  std::function<void(Result<nlohmann::ordered_json>)> answer;
};
// Decides and answers every call of the command channel; runs on the loop thread.
using CommandHandler = std::function<void(Application&, ChannelCall)>;

enum class MessageDialogKind { Info, Warning, Error };

struct MessageDialog {
  std::string title;
  std::string message;
  MessageDialogKind kind = MessageDialogKind::Info;
  std::string ok_label;
  std::string cancel_label;
};

// The page event that tells a window's page that the user asked to close the window and the host kept it open.
inline constexpr std::string_view kCloseRequestedEvent = "vornai://close-requested";

// What the program hands the shell before it is built. Hooks are kept in the order they were added.
struct Builder {
  std::vector<std::string> arguments;  // the command line without the program path; a restart starts with these
  std::vector<NavigationGuard> navigation_guards;
  SetupHook setup;
  std::unique_ptr<StateRegistry> states = std::make_unique<StateRegistry>();
  // The command channel's one handler; without it every call is refused with "command_channel_unavailable".
  CommandHandler command_handler;
  // Created when the loop is ready, in order, before the setup hook runs.
  std::vector<WindowSpec> startup_windows;
};

// The application handle that every subsystem uses, from any thread. Window requests from another thread are
// carried out on the loop thread; a query waits for its answer there, except on the loop thread itself, where it
// runs directly (command bodies run there and would wait for themselves). Once the exit sequence has begun, a query
// from another thread fails at once with "shell_loop_ended": the shutdown blocks the loop while it joins threads,
// and a thread waiting for the loop would never be joined.
class Application {
 public:
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  virtual ~Application();

  StateRegistry& states() { return *states_; }
  const std::vector<std::string>& arguments() const { return arguments_; }

  // Runs the event loop on the calling thread until an exit; returns the process's exit code (0 after a restart,
  // whose new instance has been started or has failed with one standard-error line).
  int run(RunHandler handler);

  // Any thread. The exit-requested notification, the end of the loop and the exit notification follow on the loop
  // thread. When the loop has already ended, the process ends with `code` at once.
  void exit(int code);
  // Not from the loop thread (it would skip the run events): requests exit with kRestartExitCode and marks a restart.
  void restart();
  // Runs `work` on the loop thread; false when the loop has ended (the work is dropped).
  bool post(std::move_only_function<void()> work);
  bool on_loop_thread() const;

  // Windows by label. Labels are unique: a second window under a taken label fails with "window_label_taken".
  Result<void> create_window(WindowSpec spec);
  std::optional<Window> get_window(std::string_view label);
  std::vector<std::string> window_labels();

  // Events with a JSON payload, to one window or to all.
  Result<void> emit_to(std::string_view label, std::string_view event, std::string_view payload_json);
  Result<void> emit_all(std::string_view event, std::string_view payload_json);

  std::vector<Monitor> available_monitors();
  std::optional<Monitor> primary_monitor();

  // A page's subscription to an event in its window; emissions of that event to the window reach it until it is
  // removed or the window gets a new page.
  Result<std::uint64_t> listen(std::string_view label, std::string_view event);
  Result<void> unlisten(std::string_view label, std::string_view event, std::uint64_t id);

  // Dialogs attached to a window. They never block the loop: `done` runs on the loop thread once the user has
  // answered (true when the OK button was chosen; the chosen folder or none).
  void show_message_dialog(std::string_view label, MessageDialog dialog, std::function<void(Result<bool>)> done);
  void show_folder_dialog(std::string_view label, std::string title,
                          std::function<void(Result<std::optional<std::string>>)> done);

 protected:
  explicit Application(Builder builder);

  // Loop primitives of an implementation. wake_loop may be called from any thread and makes the loop call
  // drain_posted() soon; quit_loop is called on the loop thread and makes run_loop return.
  virtual void run_loop() = 0;
  virtual void quit_loop() = 0;
  virtual void wake_loop() = 0;
  // Ends the process at once (the loop has ended, so nothing else would).
  virtual void end_process(int code) = 0;
  // Starts a new instance of the program with these arguments.
  virtual Result<void> spawn_new_instance(const std::vector<std::string>& arguments) = 0;
  // Destroys what is left of the windows after the loop ended.
  virtual void clean_up() = 0;
  // On the loop thread, once the setup hook has run and before the ready event.
  virtual void setup_finished() {}

  // Window operations; always called on the loop thread.
  virtual Result<void> do_create_window(const WindowSpec& spec) = 0;
  virtual std::vector<std::string> do_window_labels() = 0;
  virtual Result<void> do_window_request(std::string_view label, const WindowRequest& request) = 0;
  virtual Result<WindowState> do_window_state(std::string_view label) = 0;
  virtual Result<void> do_emit(std::string_view label, std::string_view event, std::string_view payload_json) = 0;
  virtual std::vector<Monitor> do_monitors() = 0;
  virtual void do_message_dialog(std::string_view label, const MessageDialog& dialog,
                                 std::function<void(Result<bool>)> done) = 0;
  virtual void do_folder_dialog(std::string_view label, const std::string& title,
                                std::function<void(Result<std::optional<std::string>>)> done) = 0;

  // For implementations: runs on the loop thread to hand every queued piece of work its turn.
  void drain_posted();
  // For implementations: hands a window event to the run handler; returns whether the close was prevented.
  bool deliver_window_event(std::string_view label, WindowEventKind kind);
  // Whether every navigation of `url` is allowed by the guards.
  bool navigation_allowed(std::string_view url) const;
  // For implementations, on the loop thread: one message of the command channel from the page of `label`, whose
  // committed main-frame address is `page_url`. `send` takes the reply envelope, always on the loop thread.
  void receive_command_message(std::string label, std::string page_url, std::string_view text,
                               std::function<void(std::string envelope)> send);
  // For implementations, on the loop thread: the subscriptions an emission of `event` to `label` reaches, and the
  // end of a window's page (a new page committed, or the window gone).
  std::vector<std::uint64_t> event_subscribers(std::string_view label, std::string_view event) const;
  void page_ended(std::string_view label);

 private:
  friend class Window;

  // Runs `body` on the loop thread and waits for its answer.
  template <typename T>
  Result<T> query(std::move_only_function<Result<T>()> body);
  // Runs `body` on the loop thread; from another thread it is queued and answers at once.
  Result<void> request(std::move_only_function<Result<void>()> body);
  Result<void> request_window(std::string_view label, WindowRequest request);
  Result<WindowState> window_state(std::string_view label);
  void deliver_exit_request(int code);
  // Marks the exit sequence begun and wakes every query waiting for the loop.
  void release_queries();
  void become_ready();
  void deliver(RunEvent& event);

  std::unique_ptr<StateRegistry> states_;
  std::vector<std::string> arguments_;
  std::vector<NavigationGuard> navigation_guards_;
  SetupHook setup_;
  CommandHandler command_handler_;
  EventSubscriptions subscriptions_;  // loop thread only
  std::vector<WindowSpec> startup_windows_;
  RunHandler handler_;
  std::thread::id loop_thread_;

  std::mutex posted_mutex_;
  std::deque<std::move_only_function<void()>> posted_;
  bool loop_ended_ = false;           // under posted_mutex_
  std::atomic<bool> exiting_{false};  // the exit sequence has begun; set under query_mutex_
  std::mutex query_mutex_;
  std::condition_variable query_wake_;
  std::atomic<bool> restart_requested_{false};
  bool loop_quit_ = false;  // loop thread only
  int exit_code_ = 0;       // loop thread only
  bool windows_gone_ = false;  // loop thread only: set once the exit notification has been handled
};

}  // namespace vornai_vizez_desktop::shell
