/*
 * Runs the desktop shell on GTK 3 over X11: it opens windows that each hold one web view, and
 * turns toolkit signals into window events for the base class. Requests come down through the
 * overrides, look a window up by label and act on its GTK widget; signals come back through static
 * handlers that carry the shell and the label. GTK works in logical pixels while the requests,
 * window states and monitors here use physical ones, so sizes are multiplied or divided by the
 * scale at this boundary. Teardown sets a flag first, which silences the handlers while windows
 * are destroyed.
 */
#include "shell/gtk_application.hpp"

#include <glib-unix.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "platform/app_folders.hpp"
#include "shell/gtk_web_context.hpp"

// posix_spawn takes the environment as an argument, and POSIX leaves the declaration of this
// variable to the program.
extern char** environ;

namespace vornai_vizez_desktop::shell {

namespace {

// Events reach a page as one DOM event on its window; the command channel's page script turns it into the
// listeners the page registered.
constexpr std::string_view kPageEventName = "vornai-shell-event";

// Position and focus are not part of the configuration, so the spec keeps its own defaults for
// them.
WindowSpec window_spec_of(const context::WindowConfig& config) {
  WindowSpec spec;
  spec.label = config.label;
  spec.url = config.url;
  spec.title = config.title;
  spec.width = config.width;
  spec.height = config.height;
  spec.min_width = config.min_width;
  spec.min_height = config.min_height;
  spec.visible = config.visible;
  spec.resizable = config.resizable;
  spec.decorations = config.decorations;
  spec.transparent = config.transparent;
  spec.always_on_top = config.always_on_top;
  spec.skip_taskbar = config.skip_taskbar;
  return spec;
}

// GDK reports rectangles in logical pixels; origin and size are both scaled. At scale 2, a
// 1920x1080 monitor at x 1920 becomes 3840x2160 at x 3840. A monitor without a model gets an empty
// name.
Monitor monitor_of(GdkMonitor* monitor) {
  GdkRectangle bounds;
  GdkRectangle work_area;
  gdk_monitor_get_geometry(monitor, &bounds);
  gdk_monitor_get_workarea(monitor, &work_area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  auto physical = [scale](const GdkRectangle& r) {
    return Rect{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
  };
  return Monitor{model != nullptr ? model : "", physical(bounds), physical(work_area), scale};
}

// A present without a time is refused by a window manager's focus-stealing prevention (the window is only marked
// urgent), so it carries the X server's current time.
void present_with_server_time(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  // The GdkWindow is null until the widget is realized, and the server time can only be asked of
  // an X11 window; otherwise the plain present has to do.
  if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) {
    gtk_window_present_with_time(window, gdk_x11_get_server_time(gdk_window));
  } else {
    gtk_window_present(window);
  }
}

class GtkShell final : public Application {
 public:
  // The base class is initialized first, so the main window's configuration is read before the
  // context is moved into its member.
  GtkShell(Builder builder, context::AppContext app_context, std::unique_ptr<WebContext> web_context)
      : Application(std::move(builder), {window_spec_of(app_context.main_window)}),
        app_context_(std::move(app_context)),
        web_context_(std::move(web_context)) {
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      // GLib runs the callback from the main loop instead of inside the signal handler, so it may
      // call ordinary code. The sources hold a raw pointer to this object, hence their removal in
      // the destructor.
      signal_sources_.push_back(g_unix_signal_add(signal_number, &GtkShell::on_termination_signal, this));
    }
  }

  ~GtkShell() override {
    for (guint source : signal_sources_) g_source_remove(source);
  }

 protected:
  void run_loop() override { gtk_main(); }
  void quit_loop() override { gtk_main_quit(); }

  void wake_loop() override {
    // The exchange returns the earlier value, so of several threads posting at once only the first
    // adds an idle source; the others rely on the drain it will run.
    if (wake_pending_.exchange(true)) return;
    // g_idle_add is safe from any thread. One wake at a time: it is cleared before the drain, so work posted
    // during the drain wakes the loop again.
    g_idle_add(
        [](gpointer self) -> gboolean {
          auto* shell = static_cast<GtkShell*>(self);
          shell->wake_pending_ = false;
          shell->drain_posted();
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void end_process(int code) override {
    // _exit skips static destructors and exit handlers, and with them the usual flush of stdio, so
    // buffered output is written out here first.
    std::fflush(nullptr);
    ::_exit(code);
  }

  Result<void> spawn_new_instance(const std::vector<std::string>& arguments) override {
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail("program_path_unavailable");
    // These strings own the text that argv points into. The vector must be complete before the
    // pointers are taken, since growing it could move the characters. The program path comes
    // first, as argv[0], and a null pointer ends the list.
    std::vector<std::string> texts{program.string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn returns the error number itself and does not report through errno; a missing
    // program gives "spawn_failed:2".
    if (int failed = ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ); failed != 0) {
      return fail("spawn_failed:" + std::to_string(failed));
    }
    return {};
  }

  void clean_up() override {
    // Must be set before the loop: gtk_widget_destroy calls on_destroy synchronously, which would
    // otherwise erase from the map being iterated and deliver events during teardown.
    cleaning_up_ = true;
    for (auto& [label, entry] : windows_) gtk_widget_destroy(entry.window);
    windows_.clear();
    order_.clear();
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }

  Result<void> do_create_window(const WindowSpec& spec) override {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
    // One positive minimum is enough to set the hints; the other is passed along as it is.
    if (spec.min_width > 0 || spec.min_height > 0) {
      GdkGeometry hints{};
      hints.min_width = spec.min_width;
      hints.min_height = spec.min_height;
      gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), spec.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(window), spec.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), spec.skip_taskbar);
    gtk_window_set_accept_focus(GTK_WINDOW(window), spec.focused);
    if (spec.transparent) {
      // The visual must be chosen before the window is realized. Without an RGBA visual on the
      // screen the window keeps its default one; app-paintable then still stops GTK from drawing
      // the theme background.
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)); visual != nullptr) {
        gtk_widget_set_visual(window, visual);
      }
      gtk_widget_set_app_paintable(window, TRUE);
    }
    // Both coordinates are needed, otherwise placement is left to the window manager. They go to
    // GTK unscaled, as logical pixels, unlike those of a SetOuterPosition request.
    if (spec.x && spec.y) gtk_window_move(GTK_WINDOW(window), *spec.x, *spec.y);

    WebKitWebView* view = web_context_->new_web_view([this](std::string_view url) { return navigation_allowed(url); });
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // The view is shown inside a window that is still hidden, so showing the window later is
    // enough to make the page appear.
    gtk_widget_show(GTK_WIDGET(view));

    // One tag serves all the handlers below. The delete-event connection owns it and frees it when
    // its closure is released; the others only borrow it, so that connection must not be dropped
    // on its own.
    auto* tag = new WindowTag{this, spec.label};
    g_signal_connect_data(window, "delete-event", G_CALLBACK(&GtkShell::on_delete), tag,
                          [](gpointer data, GClosure*) { delete static_cast<WindowTag*>(data); }, GConnectFlags{});
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkShell::on_destroy), tag);
    g_signal_connect(window, "configure-event", G_CALLBACK(&GtkShell::on_configure), tag);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(&GtkShell::on_focus_in), tag);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(&GtkShell::on_focus_out), tag);
    g_signal_connect(window, "notify::scale-factor", G_CALLBACK(&GtkShell::on_scale_factor), tag);

    // Registered before the window is shown, because on_configure ignores a window that has no
    // entry.
    windows_.emplace(spec.label, Entry{window, view});
    order_.push_back(spec.label);
    webkit_web_view_load_uri(view, WebContext::absolute_url(spec.url).c_str());
    if (spec.visible) gtk_widget_show(window);
    return {};
  }

  // Labels come back in creation order, which the map, sorted by label, cannot give.
  std::vector<std::string> do_window_labels() override { return order_; }

  Result<void> do_window_request(std::string_view label, const WindowRequest& window_request) override {
    auto found = windows_.find(std::string(label));
    if (found == windows_.end()) return fail("window_not_found");
    GtkWindow* window = GTK_WINDOW(found->second.window);
    const int scale = gtk_widget_get_scale_factor(found->second.window);
    // Physical pixels to GTK's logical ones, rounded half away from zero.
    auto logical = [scale](int value) { return static_cast<int>(std::lround(static_cast<double>(value) / scale)); };
    // The lambda is compiled once for each request type, keeping only the matching branch. A type
    // without a branch would do nothing and still report success.
    std::visit(
        [&](const auto& r) {
          using R = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<R, request::Show>) gtk_widget_show(GTK_WIDGET(window));
          if constexpr (std::is_same_v<R, request::Hide>) gtk_widget_hide(GTK_WIDGET(window));
          if constexpr (std::is_same_v<R, request::Unminimize>) gtk_window_deiconify(window);
          if constexpr (std::is_same_v<R, request::Focus>) present_with_server_time(window);
          // The window may be destroyed when this returns; nothing after it in this request
          // touches the window or its entry.
          if constexpr (std::is_same_v<R, request::Close>) close_as_by_its_button(std::string(label));
          if constexpr (std::is_same_v<R, request::Navigate>) {
            webkit_web_view_load_uri(found->second.view, WebContext::absolute_url(r.url).c_str());
          }
          // At scale 2 a requested width of 801 gives 400.5, rounded to 401 logical pixels, which
          // is 802 physical ones.
          if constexpr (std::is_same_v<R, request::SetInnerSize>) {
            gtk_window_resize(window, logical(r.width), logical(r.height));
          }
          if constexpr (std::is_same_v<R, request::SetOuterPosition>) gtk_window_move(window, logical(r.x), logical(r.y));
        },
        window_request);
    return {};
  }

  Result<WindowState> do_window_state(std::string_view label) override {
    auto found = windows_.find(std::string(label));
    if (found == windows_.end()) return fail("window_not_found");
    GtkWidget* widget = found->second.window;
    const int scale = gtk_widget_get_scale_factor(widget);
    WindowState state;
    state.scale_factor = scale;
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    // Stands as the outer rectangle for a window not yet realized, where no frame exists and outer
    // and inner size are equal.
    state.outer = {x * scale, y * scale, width * scale, height * scale};
    // A window created hidden has no GdkWindow until it is realized; minimized and monitor then
    // keep their defaults. Otherwise the frame's size, decorations included, replaces the outer
    // size. At scale 2, an 800x600 window in an 800x637 frame gives 1600x1274 outside and
    // 1600x1200 inside.
    if (GdkWindow* gdk_window = gtk_widget_get_window(widget); gdk_window != nullptr) {
      GdkRectangle frame;
      gdk_window_get_frame_extents(gdk_window, &frame);
      state.outer.width = frame.width * scale;
      state.outer.height = frame.height * scale;
      state.minimized = (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
      if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(widget), gdk_window)) {
        state.monitor = monitor_of(monitor);
      }
    }
    state.inner_width = width * scale;
    state.inner_height = height * scale;
    state.visible = gtk_widget_get_visible(widget);
    state.focused = gtk_window_is_active(GTK_WINDOW(widget));
    return state;
  }

  Result<void> do_emit(std::string_view label, std::string_view event, std::string_view payload_json) override {
    auto found = windows_.find(std::string(label));
    if (found == windows_.end()) return fail("window_not_found");
    // The payload is pasted into the script as it stands, so anything but one complete JSON value
    // could break the script or run as code.
    if (!nlohmann::json::accept(payload_json)) return fail("event_payload_invalid");
    // Dumping the names as JSON quotes and escapes them. Event "saved" with payload {"id":1} ends
    // in {detail: {event: "saved", payload: {"id":1}}}.
    const std::string script = "window.dispatchEvent(new CustomEvent(" + nlohmann::json(kPageEventName).dump() +
                               ", {detail: {event: " + nlohmann::json(event).dump() + ", payload: " +
                               std::string(payload_json) + "}}));";
    // No callback is given, so success means the script was handed to the view, not that a
    // listener ran.
    webkit_web_view_evaluate_javascript(found->second.view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
  }

  std::vector<Monitor> do_monitors() override {
    std::vector<Monitor> monitors;
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // The primary monitor goes first and is skipped in the loop, so it is listed once. Without a
    // primary, the list simply follows GDK's order.
    if (primary != nullptr) monitors.push_back(monitor_of(primary));
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      if (monitor != primary) monitors.push_back(monitor_of(monitor));
    }
    return monitors;
  }

 private:
  // The pointers are borrowed: GTK owns the toplevel window, and the window owns the view. An
  // entry must therefore go when its window is destroyed.
  struct Entry {
    GtkWidget* window;
    WebKitWebView* view;
    // Starts as zeros, so a first configure-event of 800x600 at 0,0 counts as resized but not as
    // moved.
    Rect last{};  // the last configure-event, logical pixels
  };
  // Keeps its own copy of the label, which stays valid after the map entry is erased.
  struct WindowTag {
    GtkShell* shell;
    std::string label;
  };

  // The close button's path, also for a hidden window (which the window manager cannot reach): the run handler
  // hears the close request and may hold it back.
  void close_as_by_its_button(const std::string& label) {
    // True means the close was held back. The label is looked up again afterwards because a
    // handler may have destroyed the window itself. gtk_widget_destroy emits no delete-event, so
    // the request is not delivered twice.
    if (deliver_window_event(label, WindowEventKind::CloseRequested)) return;
    if (auto found = windows_.find(label); found != windows_.end()) gtk_widget_destroy(found->second.window);
  }

  static gboolean on_termination_signal(gpointer self) {
    static_cast<GtkShell*>(self)->exit(0);
    // Keeping the source lets a repeated signal arrive here too, and keeps its id valid for the
    // destructor.
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* tag = static_cast<WindowTag*>(data);
    if (tag->shell->cleaning_up_) return FALSE;
    // TRUE stops GTK's default handling and the window stays; FALSE lets GTK destroy it, which
    // leads to on_destroy.
    return tag->shell->deliver_window_event(tag->label, WindowEventKind::CloseRequested) ? TRUE : FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* tag = static_cast<WindowTag*>(data);
    GtkShell* shell = tag->shell;
    if (shell->cleaning_up_) return;
    // The window leaves both containers before the event goes out, so a handler that asks for the
    // labels no longer finds it.
    shell->windows_.erase(tag->label);
    std::erase(shell->order_, tag->label);
    shell->deliver_window_event(tag->label, WindowEventKind::Destroyed);
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* tag = static_cast<WindowTag*>(data);
    GtkShell* shell = tag->shell;
    auto found = shell->windows_.find(tag->label);
    if (shell->cleaning_up_ || found == shell->windows_.end()) return FALSE;
    Entry& entry = found->second;
    const bool moved = event->x != entry.last.x || event->y != entry.last.y;
    const bool resized = event->width != entry.last.width || event->height != entry.last.height;
    // Stored before delivery, so a configure-event caused by a handler is compared with the new
    // geometry and does not repeat this change.
    entry.last = {event->x, event->y, event->width, event->height};
    if (moved) shell->deliver_window_event(tag->label, WindowEventKind::Moved);
    if (resized) shell->deliver_window_event(tag->label, WindowEventKind::Resized);
    // FALSE passes the event on to GTK's own configure handling, which the window needs to lay out
    // its content at the new size.
    return FALSE;
  }

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* tag = static_cast<WindowTag*>(data);
    if (!tag->shell->cleaning_up_) tag->shell->deliver_window_event(tag->label, WindowEventKind::Focused);
    return FALSE;
  }

  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* tag = static_cast<WindowTag*>(data);
    if (!tag->shell->cleaning_up_) tag->shell->deliver_window_event(tag->label, WindowEventKind::Unfocused);
    return FALSE;
  }

  // A scale change alters physical sizes even when the logical ones stay the same, a case
  // on_configure would not report.
  static void on_scale_factor(GObject*, GParamSpec*, gpointer data) {
    auto* tag = static_cast<WindowTag*>(data);
    if (!tag->shell->cleaning_up_) tag->shell->deliver_window_event(tag->label, WindowEventKind::ScaleFactorChanged);
  }

  context::AppContext app_context_;
  std::unique_ptr<WebContext> web_context_;
  // Holds the same labels as order_; creation and destruction must update both.
  std::map<std::string, Entry, std::less<>> windows_;
  std::vector<std::string> order_;
  std::vector<guint> signal_sources_;
  // Atomic because any thread may set it; the loop thread clears it.
  std::atomic<bool> wake_pending_{false};
  bool cleaning_up_ = false;
};

}  // namespace

// The backend must be restricted before GTK opens the display. gtk_init_check returns false
// without a display where gtk_init would end the process, so the caller gets an error. Each TRY
// returns early with its error, before the shell and its signal sources exist.
Result<std::unique_ptr<Application>> build_gtk_application(Builder builder, context::AppContext app_context) {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return fail("display_unavailable");
  auto folders = TRY(platform::resolve_application_folders());
  // Reads the context here, before it is moved into the shell below.
  auto web_context = TRY(WebContext::create(folders.web_view_data, app_context.embedded,
                                            context::page_content_security_policy(app_context)));
  return std::unique_ptr<Application>(new GtkShell(std::move(builder), std::move(app_context), std::move(web_context)));
}

}  // namespace vornai_vizez_desktop::shell
