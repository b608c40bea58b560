#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/error.hpp"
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

// What the program hands the shell before it is built. Hooks are kept in the order they were added.
struct Builder {
  std::vector<std::string> arguments;  // the command line without the program path; a restart starts with these
  std::vector<NavigationGuard> navigation_guards;
  SetupHook setup;
  std::unique_ptr<StateRegistry> states = std::make_unique<StateRegistry>();
  // The command channel (handler, injected script, grant check) is attached here once it exists.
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

 protected:
  // `startup_windows` are created when the loop is ready, before the setup hook runs.
  Application(Builder builder, std::vector<WindowSpec> startup_windows);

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

  // Window operations; always called on the loop thread.
  virtual Result<void> do_create_window(const WindowSpec& spec) = 0;
  virtual std::vector<std::string> do_window_labels() = 0;
  virtual Result<void> do_window_request(std::string_view label, const WindowRequest& request) = 0;
  virtual Result<WindowState> do_window_state(std::string_view label) = 0;
  virtual Result<void> do_emit(std::string_view label, std::string_view event, std::string_view payload_json) = 0;
  virtual std::vector<Monitor> do_monitors() = 0;

  // For implementations: runs on the loop thread to hand every queued piece of work its turn.
  void drain_posted();
  // For implementations: hands a window event to the run handler; returns whether the close was prevented.
  bool deliver_window_event(std::string_view label, WindowEventKind kind);
  // Whether every navigation of `url` is allowed by the guards.
  bool navigation_allowed(std::string_view url) const;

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
  void become_ready();
  void deliver(RunEvent& event);

  std::unique_ptr<StateRegistry> states_;
  std::vector<std::string> arguments_;
  std::vector<NavigationGuard> navigation_guards_;
  SetupHook setup_;
  std::vector<WindowSpec> startup_windows_;
  RunHandler handler_;
  std::thread::id loop_thread_;

  std::mutex posted_mutex_;
  std::deque<std::move_only_function<void()>> posted_;
  bool loop_ended_ = false;           // under posted_mutex_
  std::atomic<bool> exiting_{false};  // the exit sequence has begun
  std::atomic<bool> restart_requested_{false};
  bool loop_quit_ = false;  // loop thread only
  int exit_code_ = 0;       // loop thread only
  bool windows_gone_ = false;  // loop thread only: set once the exit notification has been handled
};

}  // namespace vornai_vizez_desktop::shell
