/*
 * Runs the program's windows on GTK and WebKit under X11. build_gtk_application opens the display
 * and the web context, then returns the shell. Requests come in as do_ calls with a window label,
 * looked up in one map of entries; window signals go the other way, through a tag holding shell
 * and label, to deliver_window_event. Pages are attached apart from their windows, and those
 * wanted before setup_finished wait in a list. This state belongs to the loop thread, except the
 * atomic wake flag. During clean_up another flag quiets the window handlers while the map is
 * emptied.
 */
#include "shell/gtk/gtk_application.hpp"

#include <glib-unix.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

#include "platform/app_folders.hpp"
#include "platform/executable_path.hpp"
#include "platform/program_start.hpp"
#include "shell/gtk/gtk_web_context.hpp"
#include "shell/gtk/webkit_library.hpp"
#include "shell/page_interface_script.hpp"


namespace vornai_vizez_desktop::shell {

namespace {

// A delivery hands the page interface the subscription ids and the payload as one JSON text argument of a fixed
// function body, so no payload is ever spliced into script text.
std::string delivery_body() {
  // dump() quotes the event name as a string literal, while `delivery` stays a bare name, bound by
  // the argument of that key in do_emit, so the two spellings must stay equal. The event's detail
  // is therefore JSON text, not an object.
  return "window.dispatchEvent(new CustomEvent(" + nlohmann::json(kEventDeliveryEvent).dump() +
         ", {detail: delivery}));";
}

GdkWindowEdge gdk_edge_of(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::North: return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::East: return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::SouthEast: return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeEdge::South: return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeEdge::West: return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
  }
  // Reached only by a value outside the enumerators; without a default label, a compiler can warn
  // when an edge is added and not mapped.
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

GtkMessageType message_type_of(MessageDialogKind kind) {
  switch (kind) {
    case MessageDialogKind::Info: return GTK_MESSAGE_INFO;
    case MessageDialogKind::Warning: return GTK_MESSAGE_WARNING;
    case MessageDialogKind::Error: return GTK_MESSAGE_ERROR;
  }
  return GTK_MESSAGE_INFO;
}

// A dialog's answer: given once, on its response, or as the cancel when the dialog goes away unanswered (its
// window closed, the program ending).
template <typename T>
struct DialogAnswer {
  std::function<void(Result<T>)> done;
  T cancelled;
  bool given = false;

  void give(T value) {
    // An answered dialog comes through here twice: from its response handler, then from the
    // destroy which that handler causes. The flag goes up before `done` runs, so the second pass
    // does nothing.
    if (given) return;
    given = true;
    done(std::move(value));
  }
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* answer = static_cast<DialogAnswer*>(data);
    answer->give(answer->cancelled);
    // The dialog's destruction is what frees the answer, so each dialog connects this handler once
    // and nothing else may delete the object.
    delete answer;
  }
};

Monitor monitor_of(GdkMonitor* monitor) {
  GdkRectangle bounds;
  GdkRectangle work_area;
  gdk_monitor_get_geometry(monitor, &bounds);
  gdk_monitor_get_workarea(monitor, &work_area);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  // GTK reports logical pixels, and the origin is scaled along with the size: at scale 2, a 1920
  // by 1080 monitor at x 1920 becomes 3840 by 2160 at x 3840.
  auto physical = [scale](const GdkRectangle& r) {
    return Rect{r.x * scale, r.y * scale, r.width * scale, r.height * scale};
  };
  return Monitor{model != nullptr ? model : "", physical(bounds), physical(work_area), scale};
}

// A present without a time is refused by a window manager's focus-stealing prevention (the window is only marked
// urgent), so it carries the X server's current time.
void present_with_server_time(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  // There is no GdkWindow until the widget is realized, and the server time can be asked only of
  // an X11 one; otherwise the plain present has to do.
  if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) {
    gtk_window_present_with_time(window, gdk_x11_get_server_time(gdk_window));
  } else {
    gtk_window_present(window);
  }
}

// Every window without an icon of its own shows the context's: the configured window, the secondary windows and
// the dialogs alike, so no window of ours falls back to the theme's generic one.
void use_default_window_icon(const context::AppContext& app_context) {
  constexpr int kSize = 16;
  // g_bytes_new copies the pixels and the pixbuf holds its own reference to that copy, so both
  // local references can be dropped here. The layout is fixed: 16 pixels of 4 bytes make a 64-byte
  // row, and 16 rows make 1024 bytes.
  GBytes* pixels = g_bytes_new(app_context.default_icon_rgba.data(), app_context.default_icon_rgba.size());
  GdkPixbuf* icon = gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, kSize, kSize, kSize * 4);
  g_bytes_unref(pixels);
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
}

class GtkShell final : public Application {
 public:
  GtkShell(Builder builder, context::AppContext app_context, std::unique_ptr<WebContext> web_context)
      : Application(std::move(builder)),
        app_context_(std::move(app_context)),
        web_context_(std::move(web_context)) {
    // Needs an initialised GTK, which build_gtk_application sees to before it constructs the
    // shell.
    use_default_window_icon(app_context_);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
      // GLib calls back from the main loop, not from inside the signal handler, so the callback
      // may run ordinary code. The ids are kept because each source carries `this`.
      signal_sources_.push_back(g_unix_signal_add(signal_number, &GtkShell::on_termination_signal, this));
    }
  }

  ~GtkShell() override {
    // A source left installed would call into a destroyed shell at the next signal.
    for (guint source : signal_sources_) g_source_remove(source);
  }

 protected:
  void run_loop() override { gtk_main(); }
  void quit_loop() override { gtk_main_quit(); }

  void wake_loop() override {
    // The first caller finds false and schedules the drain; later callers find true and rely on
    // it. Ten posts before the loop gets round to them cost one wake.
    if (wake_pending_.exchange(true)) return;
    // Safe from any thread. One wake at a time: it is cleared before the drain, so work posted during the drain
    // wakes the loop again. At the default priority, as g_main_context_invoke posts, beside the X events and
    // WebKit's messages: at the idle priority the work waited until those and every redraw had run, the readiness
    // run's navigation and show among it while WebKit starts the first page.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer self) -> gboolean {
          auto* shell = static_cast<GtkShell*>(self);
          shell->wake_pending_ = false;
          shell->drain_posted();
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }

  void end_process(int code) override {
    // _exit runs no destructors or exit handlers and leaves stdio buffers unwritten, so the output
    // streams are flushed by hand first.
    std::fflush(nullptr);
    ::_exit(code);
  }

  Result<void> spawn_new_instance(const std::vector<std::string>& arguments) override {
    auto program = platform::current_executable_path();
    if (!program) return fail("program_path_unavailable");
    return platform::start_program_outliving_this_one(*program, arguments);
  }

  void clean_up() override {
    // Raised before the first destroy, so that on_destroy returns early and does not erase the
    // entry this loop is standing on. Open dialogs still give their cancel answer, as their
    // destroy handler does not look at the flag. The pending events run last, after the map is
    // empty.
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
    GdkGeometry hints{};
    int hint_mask = 0;
    // One positive minimum is enough to set the hint, but a maximum needs both sides, since a 0
    // would itself act as a limit: 1200 by 0 sets no maximum.
    if (spec.min_width > 0 || spec.min_height > 0) {
      hints.min_width = spec.min_width;
      hints.min_height = spec.min_height;
      hint_mask |= GDK_HINT_MIN_SIZE;
    }
    if (spec.max_width > 0 && spec.max_height > 0) {
      hints.max_width = spec.max_width;
      hints.max_height = spec.max_height;
      hint_mask |= GDK_HINT_MAX_SIZE;
    }
    if (hint_mask != 0) {
      gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, static_cast<GdkWindowHints>(hint_mask));
    }

    gtk_window_set_resizable(GTK_WINDOW(window), spec.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), spec.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(window), spec.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), spec.skip_taskbar);
    gtk_window_set_accept_focus(GTK_WINDOW(window), spec.focused);
    if (spec.transparent) {
      // The visual has to be chosen before the window is realized, because GTK does not recreate
      // an existing window for a new one. That is why this comes ahead of the realize and the show
      // below.
      if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)); visual != nullptr) {
        gtk_widget_set_visual(window, visual);
      }
      gtk_widget_set_app_paintable(window, TRUE);
    }
    // A position needs both coordinates; with just one given, placement is left to the window
    // manager.
    if (spec.x && spec.y) gtk_window_move(GTK_WINDOW(window), *spec.x, *spec.y);

    // All of this window's handlers, and later those of its page, share this one tag. It is
    // deleted when the delete-event closure goes, after the destroy signal has been delivered, so
    // that handler must stay connected for the window's whole life.
    auto* tag = new WindowTag{this, spec.label};
    g_signal_connect_data(window, "delete-event", G_CALLBACK(&GtkShell::on_delete), tag,
                          [](gpointer data, GClosure*) { delete static_cast<WindowTag*>(data); }, GConnectFlags{});
    g_signal_connect(window, "destroy", G_CALLBACK(&GtkShell::on_destroy), tag);
    g_signal_connect(window, "configure-event", G_CALLBACK(&GtkShell::on_configure), tag);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(&GtkShell::on_focus_in), tag);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(&GtkShell::on_focus_out), tag);
    g_signal_connect(window, "notify::scale-factor", G_CALLBACK(&GtkShell::on_scale_factor), tag);

    // The entry goes in before the page is attached and the window shown, because the signal
    // handlers find it by label and ignore a label they cannot find.
    windows_.emplace(spec.label, Entry{window, nullptr, tag, {}, {}, {}});
    order_.push_back(spec.label);
    if (!spec.maximizable) {
      // The window manager learns which functions it may offer from the Motif hints of the realized window;
      // "all" together with "maximize" means every function but that one.
      gtk_widget_realize(window);
      gdk_window_set_functions(gtk_widget_get_window(window),
                               static_cast<GdkWMFunction>(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
    }
    // WebKit's library, its context and a window's first page cost a second or more on this thread (the library's
    // loading, display and data store setup, then the network and web processes): the windows made before the
    // setup get their pages once it has run, so that the local core is spawned first. Nothing can reach a page
    // before the loop runs.
    if (setup_done_) {
      attach_page(windows_.find(spec.label)->second, spec.url, spec.transparent);
    } else {
      held_pages_.push_back({spec.label, spec.url, spec.transparent});
    }
    if (spec.visible) gtk_widget_show(window);
    return {};
  }

  void setup_finished() override {
    // The flag goes up first, so a window created while the held pages are being attached gets its
    // page at once instead of joining a list nobody will read again.
    setup_done_ = true;
    // The list is emptied into a temporary before the loop, so nothing done while attaching can
    // change the vector being walked. A window may have closed since its page was held, hence the
    // new lookup for each one.
    for (auto& held : std::exchange(held_pages_, {})) {
      if (auto found = windows_.find(held.label); found != windows_.end()) {
        attach_page(found->second, held.url, held.transparent);
      }
    }
  }

  std::vector<std::string> do_window_labels() override { return order_; }

  Result<void> do_window_request(std::string_view label, const WindowRequest& window_request) override {
    auto found = windows_.find(std::string(label));
    if (found == windows_.end()) return fail("window_not_found");
    GtkWindow* window = GTK_WINDOW(found->second.window);
    const int scale = gtk_widget_get_scale_factor(found->second.window);
    // Physical pixels to GTK's logical ones, rounded half away from zero.
    auto logical = [scale](int value) { return static_cast<int>(std::lround(static_cast<double>(value) / scale)); };
    // The branches are chosen at compile time by request type. The two drag requests match none of
    // them and are handled after the visit, because they return a result of their own.
    std::visit(
        [&](const auto& r) {
          using R = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<R, request::Show>) gtk_widget_show(GTK_WIDGET(window));
          if constexpr (std::is_same_v<R, request::Hide>) gtk_widget_hide(GTK_WIDGET(window));
          if constexpr (std::is_same_v<R, request::Unminimize>) gtk_window_deiconify(window);
          if constexpr (std::is_same_v<R, request::Focus>) present_with_server_time(window);
          // This may destroy the window and erase its entry, so neither `found` nor `window` may
          // be used after a close. The code after the visit touches `found` for drag requests
          // only.
          if constexpr (std::is_same_v<R, request::Close>) close_as_by_its_button(std::string(label));
          if constexpr (std::is_same_v<R, request::Navigate>) {
            if (found->second.view != nullptr) {
              webkit().webkit_web_view_load_uri(found->second.view, WebContext::absolute_url(r.url).c_str());
            } else {
              // Asked for before the page exists: the page starts there.
              for (auto& held : held_pages_) {
                if (held.label == label) held.url = r.url;
              }
            }
          }
          if constexpr (std::is_same_v<R, request::SetInnerSize>) {
            // At scale 2 a requested width of 1001 gives 500.5 and rounds to 501, which is 1002
            // physical pixels on screen.
            gtk_window_resize(window, logical(r.width), logical(r.height));
          }
          if constexpr (std::is_same_v<R, request::SetOuterPosition>) gtk_window_move(window, logical(r.x), logical(r.y));
        },
        window_request);
    if (std::holds_alternative<request::StartDragging>(window_request)) return begin_drag(found->second, std::nullopt);
    if (const auto* resize = std::get_if<request::StartResizeDragging>(&window_request)) {
      return begin_drag(found->second, resize->edge);
    }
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
    // A first answer from the client size, which stands if the window is not realized yet. The
    // block below replaces the size with that of the frame: at scale 2, a client area of 800 by
    // 600 in a frame of 800 by 630 reports 1600 by 1260 outside and 1600 by 1200 inside.
    state.outer = {x * scale, y * scale, width * scale, height * scale};
    // Frame, minimized state and monitor can be read only from a realized window; before that the
    // last two keep their defaults.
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
    // The payload is pasted into the delivery text as it stands, so it must be one complete JSON
    // value. It is checked before the subscribers are, so a bad payload fails even when nobody
    // listens.
    if (!nlohmann::json::accept(payload_json)) return fail("event_payload_invalid");
    const auto ids = event_subscribers(label, event);
    if (ids.empty()) return {};
    // Ids 3 and 7 with the payload {"a":1} give {"ids":[3,7],"payload":{"a":1}}, a single delivery
    // for all of the window's subscriptions.
    const std::string delivery = "{\"ids\":" + nlohmann::json(ids).dump() + ",\"payload\":" +
                                 std::string(payload_json) + "}";
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&arguments, "{sv}", "delivery", g_variant_new_string(delivery.c_str()));
    const std::string body = delivery_body();
    // The arguments are a floating variant that the call takes over, so there is nothing to
    // release here. The call does not wait for the page, and success means only that the script
    // was handed to WebKit.
    webkit().webkit_web_view_call_async_javascript_function(
        found->second.view, body.c_str(), static_cast<gssize>(body.size()), g_variant_builder_end(&arguments),
        nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
  }

  void do_message_dialog(std::string_view label, const MessageDialog& dialog,
                         std::function<void(Result<bool>)> done) override {
    auto found = windows_.find(std::string(label));
    if (found == windows_.end()) return done(std::unexpected(Error{"window_not_found"}));
    // The message goes in as the argument of a "%s" format, so a percent sign in it is shown as
    // text and not read as a conversion. No stock buttons are asked for, since the labels come
    // from the request.
    GtkWidget* widget = gtk_message_dialog_new(GTK_WINDOW(found->second.window),
                                               GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               message_type_of(dialog.kind), GTK_BUTTONS_NONE, "%s",
                                               dialog.message.c_str());
    gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
    // An empty cancel label gives a dialog with the OK button alone; closing it by other means
    // still answers false.
    if (!dialog.cancel_label.empty()) {
      gtk_dialog_add_button(GTK_DIALOG(widget), dialog.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
    }
    gtk_dialog_add_button(GTK_DIALOG(widget), dialog.ok_label.c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
    auto* answer = new DialogAnswer<bool>{std::move(done), false};
    // Anything but OK counts as a refusal, including the response GTK sends when the dialog's
    // window is closed. The answer is given before the destroy, because the destroy frees it.
    g_signal_connect(widget, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
                       static_cast<DialogAnswer<bool>*>(data)->give(response == GTK_RESPONSE_OK);
                       gtk_widget_destroy(GTK_WIDGET(self));
                     }),
                     answer);
    g_signal_connect(widget, "destroy", G_CALLBACK(&DialogAnswer<bool>::on_destroy), answer);
    gtk_widget_show(widget);
  }

  void do_folder_dialog(std::string_view label, const std::string& title,
                        std::function<void(Result<std::optional<std::string>>)> done) override {
    auto found = windows_.find(std::string(label));
    if (found == windows_.end()) return done(std::unexpected(Error{"window_not_found"}));
    GtkWidget* widget = gtk_file_chooser_dialog_new(title.c_str(), GTK_WINDOW(found->second.window),
                                                    GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(widget), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(widget), TRUE);
    // Restricting the choice to local files goes with reading it back below as a file name, not as
    // a URI.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(widget), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(widget), FALSE);
    using Answer = DialogAnswer<std::optional<std::string>>;
    auto* answer = new Answer{std::move(done), std::nullopt};
    g_signal_connect(widget, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
                       std::optional<std::string> chosen;
                       if (response == GTK_RESPONSE_ACCEPT) {
                         // The returned name is ours to free, so it is copied and released. If GTK
                         // has no name to give, `chosen` stays empty and the answer is the same as
                         // a cancel.
                         if (char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(self)); path != nullptr) {
                           chosen = path;
                           g_free(path);
                         }
                       }
                       static_cast<Answer*>(data)->give(std::move(chosen));
                       gtk_widget_destroy(GTK_WIDGET(self));
                     }),
                     answer);
    g_signal_connect(widget, "destroy", G_CALLBACK(&Answer::on_destroy), answer);
    gtk_widget_show(widget);
  }

  std::vector<Monitor> do_monitors() override {
    std::vector<Monitor> monitors;
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    // The primary monitor, if there is one, comes first and is skipped in the loop. Without one
    // the comparison below never matches a real monitor, so they are all listed in GDK's order.
    if (primary != nullptr) monitors.push_back(monitor_of(primary));
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      if (monitor != primary) monitors.push_back(monitor_of(monitor));
    }
    return monitors;
  }

 private:
  // Button 0 means no press has been seen yet, as GDK counts buttons from 1. Position and time are
  // kept because the window manager is given the original press when a drag begins.
  struct Press {
    guint button = 0;
    double x_root = 0;
    double y_root = 0;
    guint32 time = 0;
  };
  // What the signal handlers receive in place of a pointer to the entry: they look the label up
  // each time, so a signal arriving after the entry is erased finds nothing instead of reading
  // freed memory.
  struct WindowTag {
    GtkShell* shell;
    std::string label;
  };
  struct Entry {
    GtkWidget* window;
    WebKitWebView* view;  // null until the window's page is attached
    WindowTag* tag;       // owned by the window's delete-event handler
    Rect last{};  // the last configure-event, logical pixels
    std::string committed_url;  // the main frame's committed address: the origin commands are admitted for
    Press press;                // the last pointer press in the page, which a drag continues
  };

  void attach_page(Entry& entry, const std::string& url, bool transparent) {
    WebKitWebView* view = web_context_->new_web_view(
        [this](std::string_view address) { return navigation_allowed(address); },
        [this, label = entry.tag->label](std::string_view text, std::function<void(std::string)> reply) {
          // The callback keeps the label, not the entry, and looks it up for each message, so one
          // arriving after the window is gone is dropped. The address passed on is the committed
          // one of that moment, not the one the page was first loaded with.
          auto found = windows_.find(label);
          if (found == windows_.end()) return;
          receive_command_message(label, found->second.committed_url, text, std::move(reply));
        });
    if (transparent) {
      // Without a compositor the RGBA visual is missing and the window paints opaque, which is harmless.
      const GdkRGBA clear{0, 0, 0, 0};
      webkit().webkit_web_view_set_background_color(view, &clear);
    }
    gtk_container_add(GTK_CONTAINER(entry.window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    // Connected before the load starts, so that the first commit is heard and committed_url is set
    // from the page's beginning.
    g_signal_connect(view, "load-changed", G_CALLBACK(&GtkShell::on_load_changed), entry.tag);
    g_signal_connect(view, "button-press-event", G_CALLBACK(&GtkShell::on_button_press), entry.tag);
    entry.view = view;
    webkit().webkit_web_view_load_uri(view, WebContext::absolute_url(url).c_str());
  }

  // A drag continues the press that the page answered with the drag command; without that button still held
  // there is nothing to continue, and the window manager would start a move that no release ends.
  Result<void> begin_drag(const Entry& entry, std::optional<ResizeEdge> edge) {
    GdkWindow* gdk_window = gtk_widget_get_window(entry.window);
    // Refuses a window that is not realized, or one in which no press has been recorded.
    if (gdk_window == nullptr || entry.press.button == 0) return fail("window_drag_without_press");
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(entry.window)));
    GdkModifierType held{};
    // Asks for the buttons as they are now, since the recorded press may have been released before
    // the page's command arrived.
    gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &held);
    // The button masks are consecutive bits: button 1 shifts by 0 and button 3 by 2, which gives
    // GDK_BUTTON3_MASK. GDK has masks for five buttons, so a higher one gets 0 and is refused on
    // the next line.
    const guint mask = entry.press.button <= 5 ? (GDK_BUTTON1_MASK << (entry.press.button - 1)) : 0;
    if ((held & mask) == 0) return fail("window_drag_without_press");
    const int x = static_cast<int>(entry.press.x_root);
    const int y = static_cast<int>(entry.press.y_root);
    if (edge) {
      gtk_window_begin_resize_drag(GTK_WINDOW(entry.window), gdk_edge_of(*edge), static_cast<gint>(entry.press.button),
                                   x, y, entry.press.time);
    } else {
      gtk_window_begin_move_drag(GTK_WINDOW(entry.window), static_cast<gint>(entry.press.button), x, y,
                                 entry.press.time);
    }
    return {};
  }
  // The close button's path, also for a hidden window (which the window manager cannot reach): the run handler
  // hears the close request and may hold it back.
  void close_as_by_its_button(const std::string& label) {
    if (deliver_window_event(label, WindowEventKind::CloseRequested)) return;
    // Looked up again, because the handler that has just run may itself have closed the window.
    if (auto found = windows_.find(label); found != windows_.end()) gtk_widget_destroy(found->second.window);
  }

  static gboolean on_termination_signal(gpointer self) {
    static_cast<GtkShell*>(self)->exit(0);
    // The source stays installed, so a further signal is heard too and the destructor still has a
    // valid id to remove.
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* tag = static_cast<WindowTag*>(data);
    GtkShell* shell = tag->shell;
    // FALSE lets GTK go on and destroy the window, while TRUE keeps it. During clean-up nobody is
    // asked.
    if (shell->cleaning_up_) return FALSE;
    // Kept open when the handler holds the close back; it tells the page, which decides through the commands.
    return shell->deliver_window_event(tag->label, WindowEventKind::CloseRequested) ? TRUE : FALSE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* tag = static_cast<WindowTag*>(data);
    GtkShell* shell = tag->shell;
    // Only the commit counts: from then on the view shows the new document, whereas a load that
    // has merely started may still fail and leave the old page in place.
    if (event != WEBKIT_LOAD_COMMITTED || shell->cleaning_up_) return;
    auto found = shell->windows_.find(tag->label);
    if (found == shell->windows_.end()) return;
    const char* uri = webkit().webkit_web_view_get_uri(view);
    // Updated before page_ended runs, so whatever that call sets off already sees the new address.
    // A view without an address is stored as the empty string.
    found->second.committed_url = uri != nullptr ? uri : "";
    shell->page_ended(tag->label);
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* tag = static_cast<WindowTag*>(data);
    auto found = tag->shell->windows_.find(tag->label);
    // GDK reports a double click as further events of other types, which are passed over here.
    // This handler runs ahead of WebKit's own, so the press is on record before the page can
    // answer it, and the FALSE below lets WebKit have the event.
    if (found != tag->shell->windows_.end() && event->type == GDK_BUTTON_PRESS) {
      found->second.press = {event->button, event->x_root, event->y_root, event->time};
    }
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* tag = static_cast<WindowTag*>(data);
    GtkShell* shell = tag->shell;
    if (shell->cleaning_up_) return;
    // The window leaves the map and the order list before anyone is told, so a handler of the
    // Destroyed event that asks for this label gets "window_not_found". The tag's own copy of the
    // label is used throughout, as the map's key goes with the entry.
    shell->windows_.erase(tag->label);
    std::erase(shell->order_, tag->label);
    shell->page_ended(tag->label);
    shell->deliver_window_event(tag->label, WindowEventKind::Destroyed);
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* tag = static_cast<WindowTag*>(data);
    GtkShell* shell = tag->shell;
    auto found = shell->windows_.find(tag->label);
    if (shell->cleaning_up_ || found == shell->windows_.end()) return FALSE;
    Entry& entry = found->second;
    // Both comparisons are made before the stored rectangle is overwritten. Going from 0,0 800x600
    // to 10,0 800x600 reports a move alone, and a configure event that changes nothing reports
    // neither. Since the rectangle starts as zeros, the first event reports a move only if the
    // window is not at 0,0.
    const bool moved = event->x != entry.last.x || event->y != entry.last.y;
    const bool resized = event->width != entry.last.width || event->height != entry.last.height;
    entry.last = {event->x, event->y, event->width, event->height};
    if (moved) shell->deliver_window_event(tag->label, WindowEventKind::Moved);
    if (resized) shell->deliver_window_event(tag->label, WindowEventKind::Resized);
    return FALSE;
  }

  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* tag = static_cast<WindowTag*>(data);
    if (!tag->shell->cleaning_up_) tag->shell->deliver_window_event(tag->label, WindowEventKind::Focused);
    // FALSE here, as in the other event handlers, leaves GTK's own handling to run, which keeps
    // its focus state up to date.
    return FALSE;
  }

  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* tag = static_cast<WindowTag*>(data);
    if (!tag->shell->cleaning_up_) tag->shell->deliver_window_event(tag->label, WindowEventKind::Unfocused);
    return FALSE;
  }

  static void on_scale_factor(GObject*, GParamSpec*, gpointer data) {
    auto* tag = static_cast<WindowTag*>(data);
    if (!tag->shell->cleaning_up_) tag->shell->deliver_window_event(tag->label, WindowEventKind::ScaleFactorChanged);
  }

  context::AppContext app_context_;
  std::unique_ptr<WebContext> web_context_;
  // Owns the entries but not the widgets: GTK holds those, and on_destroy removes the entry when
  // its window goes.
  std::map<std::string, Entry, std::less<>> windows_;
  // Labels in order of creation, which the map, sorted by label, cannot give. It must be changed
  // together with windows_.
  std::vector<std::string> order_;
  bool setup_done_ = false;
  struct HeldPage {
    std::string label;
    std::string url;
    bool transparent;
  };
  // Filled only before setup_finished; a navigation asked for meanwhile rewrites the url here.
  std::vector<HeldPage> held_pages_;
  std::vector<guint> signal_sources_;
  // Atomic because wake_loop may be called from other threads.
  std::atomic<bool> wake_pending_{false};
  bool cleaning_up_ = false;
};

}  // namespace

Result<std::unique_ptr<Application>> build_gtk_application(Builder builder, context::AppContext app_context) {
  // Has to come before GTK is initialised, which is when the backend is chosen.
  gdk_set_allowed_backends("x11");
  // Unlike gtk_init, the check variant returns when no display can be opened, so the caller gets
  // an error instead of an ended process.
  if (!gtk_init_check(nullptr, nullptr)) return fail("display_unavailable");
  auto folders = TRY(platform::resolve_application_folders());
  // The assets and the page policy are read from app_context here, before the last line moves it
  // into the shell, so these two steps cannot change places.
  auto web_context = TRY(WebContext::create(folders.web_view_data, app_context.embedded,
                                            context::page_content_security_policy(app_context)));
  return std::unique_ptr<Application>(new GtkShell(std::move(builder), std::move(app_context), std::move(web_context)));
}

}  // namespace vornai_vizez_desktop::shell
