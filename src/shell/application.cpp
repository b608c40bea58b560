/*
 * Carries work from any thread to the one loop thread and takes the program from start to exit
 * there. post queues work and wakes the loop, drain_posted runs it, and query and request build on
 * them, the first waiting for an answer and the second not. run queues become_ready and blocks in
 * the loop; an exit then passes through deliver_exit_request, the loop's end, the exit event and
 * clean_up, in that order. exiting_ turns waiting queries away as soon as an exit begins, while
 * loop_ended_ refuses new work once the loop has returned.
 */
#include "shell/application.hpp"

#include <algorithm>

#include "platform/diagnostics.hpp"
#include "platform/fatal.hpp"
#include "shell/command_message.hpp"

namespace vornai_vizez_desktop::shell {

namespace {

Error loop_ended() { return Error{"shell_loop_ended"}; }

void write_stderr_line(const std::string& line) { platform::write_standard_error(line + "\n"); }

}  // namespace

Application::Application(Builder builder)
    : states_(std::move(builder.states)),
      arguments_(std::move(builder.arguments)),
      navigation_guards_(std::move(builder.navigation_guards)),
      setup_(std::move(builder.setup)),
      command_handler_(std::move(builder.command_handler)),
      startup_windows_(std::move(builder.startup_windows)) {}

Application::~Application() = default;

int Application::run(RunHandler handler) {
  handler_ = std::move(handler);
  // Set before the loop runs, since query and request compare against it to choose between a
  // direct call and a queued one.
  loop_thread_ = std::this_thread::get_id();
  post([this] { become_ready(); });
  run_loop();

  // Work that never got its turn is dropped here; a query waiting for it learns that the loop has ended.
  std::deque<std::move_only_function<void()>> dropped;
  {
    std::lock_guard lock(posted_mutex_);
    // Set under the same lock as the swap, so no work can slip into the queue after it has been
    // emptied.
    loop_ended_ = true;
    dropped.swap(posted_);
  }
  // Cleared outside the lock, because destroying captured objects can run code that calls post,
  // which takes that lock.
  dropped.clear();
  release_queries();

  RunEvent exit_event = RunEvent::exit(exit_code_);
  deliver(exit_event);
  // Set only after the exit event, so its handler can still query windows from this thread.
  windows_gone_ = true;
  clean_up();

  if (!restart_requested_) return exit_code_;
  if (auto started = spawn_new_instance(arguments_); !started) {
    write_stderr_line("vornai_restart_failed=" + started.error().code);
  }
  return 0;
}

void Application::become_ready() {
  for (const auto& spec : startup_windows_) {
    if (auto created = do_create_window(spec); !created) {
      platform::fatal_error("failed to create window " + spec.label + ": " + created.error().code);
    }
  }
  if (setup_) {
    if (auto done = setup_(*this); !done) {
      platform::fatal_error("Failed to setup app: error encountered during setup hook: " + done.error().code);
    }
  }
  setup_finished();
  RunEvent ready;
  deliver(ready);
}

void Application::exit(int code) {
  // A refused post means that the loop has ended and no exit event can follow.
  if (!post([this, code] { deliver_exit_request(code); })) end_process(code);
}

void Application::restart() {
  // Set before the exit is queued, since the loop thread may finish the whole exit before this
  // call returns.
  restart_requested_ = true;
  exit(kRestartExitCode);
}

void Application::release_queries() {
  {
    // The lock keeps a waiter from missing the wake between testing its condition and falling
    // asleep.
    std::lock_guard lock(query_mutex_);
    exiting_ = true;
  }
  query_wake_.notify_all();
}

void Application::deliver_exit_request(int code) {
  // Comes before the handler hears of the exit, as the handler may block the loop while joining
  // threads that wait in query.
  release_queries();
  // The first request fixes the code: exit(3) followed by exit(5) ends with 3, even though the
  // handler hears of the second when it gets its turn.
  if (!loop_quit_) exit_code_ = code;
  RunEvent event = RunEvent::exit_requested(code);
  deliver(event);
  if (!loop_quit_) {
    loop_quit_ = true;
    quit_loop();
  }
}

bool Application::post(std::move_only_function<void()> work) {
  {
    std::lock_guard lock(posted_mutex_);
    if (loop_ended_) return false;
    posted_.push_back(std::move(work));
  }
  wake_loop();
  return true;
}

// Takes one piece at a time and runs it unlocked, so work may itself post; what it adds runs later
// in this same drain, in queue order.
void Application::drain_posted() {
  for (;;) {
    std::move_only_function<void()> work;
    {
      std::lock_guard lock(posted_mutex_);
      if (posted_.empty()) return;
      work = std::move(posted_.front());
      posted_.pop_front();
    }
    work();
  }
}

bool Application::on_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }

// The answer is shared because a caller released by an exit leaves at once, while its queued work
// may still run and write there. An error therefore does not prove that the body never ran, and
// the body must own what it captures, as the callers here ensure by copying.
template <typename T>
Result<T> Application::query(std::move_only_function<Result<T>()> body) {
  if (on_loop_thread()) return windows_gone_ ? std::unexpected(loop_ended()) : body();
  // An early way out only; an exit that begins after this test is caught by the wait's condition.
  if (exiting_) return std::unexpected(loop_ended());
  // The answer lands under the query lock; the exit sequence's start wakes every waiter too, and work dropped
  // unrun when the loop ends never answers.
  auto answer = std::make_shared<std::optional<Result<T>>>();
  if (!post([this, answer, body = std::move(body)]() mutable {
        auto result = body();
        {
          std::lock_guard lock(query_mutex_);
          *answer = std::move(result);
        }
        query_wake_.notify_all();
      })) {
    return std::unexpected(loop_ended());
  }
  std::unique_lock lock(query_mutex_);
  query_wake_.wait(lock, [&] { return answer->has_value() || exiting_; });
  // An answer that has arrived is returned even when the exit has begun.
  if (!answer->has_value()) return std::unexpected(loop_ended());
  return std::move(**answer);
}

// From another thread, success means only that the work was queued; the body's own error is then
// dropped.
Result<void> Application::request(std::move_only_function<Result<void>()> body) {
  if (on_loop_thread()) return windows_gone_ ? std::unexpected(loop_ended()) : body();
  if (!post([body = std::move(body)]() mutable { (void)body(); })) return std::unexpected(loop_ended());
  return {};
}

Result<void> Application::create_window(WindowSpec spec) {
  // The label test and the creation share one body on the loop thread, so no other queued creation
  // can take the label between them.
  return query<void>([this, spec = std::move(spec)]() -> Result<void> {
    auto labels = do_window_labels();
    if (std::ranges::find(labels, spec.label) != labels.end()) return fail("window_label_taken");
    return do_create_window(spec);
  });
}

std::optional<Window> Application::get_window(std::string_view label) {
  // From another thread the list is empty once the exit has begun, so the result is then none even
  // for an open window.
  auto labels = window_labels();
  if (std::ranges::find(labels, label) == labels.end()) return std::nullopt;
  return Window(*this, std::string(label));
}

std::vector<std::string> Application::window_labels() {
  auto labels = query<std::vector<std::string>>([this] { return Result<std::vector<std::string>>(do_window_labels()); });
  return labels ? std::move(*labels) : std::vector<std::string>{};
}

Result<void> Application::emit_to(std::string_view label, std::string_view event, std::string_view payload_json) {
  // The views are copied because the queued work can outlive the caller's buffers.
  return request([this, label = std::string(label), event = std::string(event), payload = std::string(payload_json)] {
    return do_emit(label, event, payload);
  });
}

Result<void> Application::emit_all(std::string_view event, std::string_view payload_json) {
  return request([this, event = std::string(event), payload = std::string(payload_json)]() -> Result<void> {
    // A failed emission to one window does not keep the event from the rest.
    for (const auto& label : do_window_labels()) (void)do_emit(label, event, payload);
    return {};
  });
}

std::vector<Monitor> Application::available_monitors() {
  auto monitors = query<std::vector<Monitor>>([this] { return Result<std::vector<Monitor>>(do_monitors()); });
  return monitors ? std::move(*monitors) : std::vector<Monitor>{};
}

std::optional<Monitor> Application::primary_monitor() {
  auto monitors = available_monitors();
  if (monitors.empty()) return std::nullopt;
  // Relies on do_monitors listing the primary monitor first.
  return monitors.front();
}

Result<void> Application::request_window(std::string_view label, WindowRequest window_request) {
  return request([this, label = std::string(label), window_request = std::move(window_request)] {
    return do_window_request(label, window_request);
  });
}

Result<WindowState> Application::window_state(std::string_view label) {
  return query<WindowState>([this, label = std::string(label)] { return do_window_state(label); });
}

bool Application::deliver_window_event(std::string_view label, WindowEventKind kind) {
  RunEvent event = RunEvent::window(std::string(label), kind);
  deliver(event);
  // The handler gets the event by reference and has returned by now, so its decision can be read
  // here.
  return event.close_prevented;
}

void Application::deliver(RunEvent& event) {
  if (handler_) handler_(*this, event);
}

bool Application::navigation_allowed(std::string_view url) const {
  // The first refusal settles it; with no guards every address is allowed.
  return std::ranges::all_of(navigation_guards_, [url](const NavigationGuard& guard) { return guard(url); });
}

Result<std::uint64_t> Application::listen(std::string_view label, std::string_view event) {
  return query<std::uint64_t>([this, label = std::string(label), event = std::string(event)]() -> Result<std::uint64_t> {
    const auto labels = do_window_labels();
    if (std::ranges::find(labels, label) == labels.end()) return fail("window_not_found");
    return subscriptions_.add(label, event);
  });
}

Result<void> Application::unlisten(std::string_view label, std::string_view event, std::uint64_t id) {
  return query<void>([this, label = std::string(label), event = std::string(event), id]() -> Result<void> {
    // Unlisten of a subscription that is already gone is no fault: the page may have raced its own navigation.
    subscriptions_.remove(label, event, id);
    return {};
  });
}

void Application::show_message_dialog(std::string_view label, MessageDialog dialog,
                                      std::function<void(Result<bool>)> done) {
  // Shared so that the callback survives a refused post, which destroys the queued closure; the
  // error is then delivered on the calling thread.
  auto answer = std::make_shared<std::function<void(Result<bool>)>>(std::move(done));
  if (!post([this, label = std::string(label), dialog = std::move(dialog), answer] {
        do_message_dialog(label, dialog, std::move(*answer));
      })) {
    (*answer)(std::unexpected(loop_ended()));
  }
}

void Application::show_folder_dialog(std::string_view label, std::string title,
                                     std::function<void(Result<std::optional<std::string>>)> done) {
  auto answer = std::make_shared<std::function<void(Result<std::optional<std::string>>)>>(std::move(done));
  if (!post([this, label = std::string(label), title = std::move(title), answer] {
        do_folder_dialog(label, title, std::move(*answer));
      })) {
    (*answer)(std::unexpected(loop_ended()));
  }
}

void Application::receive_command_message(std::string label, std::string page_url, std::string_view text,
                                          std::function<void(std::string envelope)> send) {
  auto message = decode_command_message(text);
  if (!message) {
    send(rejected_envelope(message.error().code));
    return;
  }
  if (!command_handler_) {
    send(rejected_envelope("command_channel_unavailable"));
    return;
  }
  // The reply reaches the web view on the loop thread, whichever thread a task answers from; the sender is also
  // released there, since releasing an unanswered one answers the page.
  using Sender = std::function<void(std::string)>;
  std::shared_ptr<Sender> sender(new Sender(std::move(send)), [this](Sender* unused) {
    if (on_loop_thread() || !post([unused] { delete unused; })) delete unused;
  });
  // Copies of the answer function share this flag, so the first call through any copy wins.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto answer = [this, answered, sender](Result<nlohmann::ordered_json> result) {
    // The exchange returns the old value, so of two threads answering at once just one sees false
    // and goes on.
    if (answered->exchange(true)) return;
    std::string envelope = result ? resolved_envelope(*result) : rejected_envelope(result.error().code);
    if (on_loop_thread()) {
      (*sender)(std::move(envelope));
    } else {
      post([sender, envelope = std::move(envelope)] { (*sender)(envelope); });
    }
  };
  // The call now carries the answer; if the handler drops it unused, the last reference to the
  // sender goes when this function returns.
  command_handler_(*this, ChannelCall{std::move(message->name), std::move(message->arguments), std::move(label),
                                      std::move(page_url), std::move(answer)});
}

std::vector<std::uint64_t> Application::event_subscribers(std::string_view label, std::string_view event) const {
  // Reads the subscriptions without a query, so it must run on the loop thread, where listen and
  // unlisten change them.
  return subscriptions_.of(label, event);
}

void Application::page_ended(std::string_view label) { subscriptions_.forget_window(label); }

// From another thread this waits for the loop's answer, while emit and request below only queue
// their work.
Result<WindowState> Window::state() { return application_->window_state(label_); }

Result<void> Window::emit(std::string_view event, std::string_view payload_json) {
  return application_->emit_to(label_, event, payload_json);
}

Result<void> Window::request(WindowRequest window_request) {
  return application_->request_window(label_, std::move(window_request));
}

}  // namespace vornai_vizez_desktop::shell
