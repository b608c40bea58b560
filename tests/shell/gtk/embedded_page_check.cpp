// Loads the embedded first page in a real web view of the shell's web context (run under the desktop harness):
// the module bundle must have run and an inline script inserted into the page must not, because the page carries
// the content security policy. Exit code 0 when both hold.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "context/app_context.hpp"
#include "shell/gtk/gtk_web_context.hpp"

namespace {

using namespace vornai_vizez_desktop;

// State shared by main and the callbacks, all on the main loop's thread. The status starts as
// failure, so a run that quits before reaching a verdict does not pass.
struct Check {
  WebKitWebView* view = nullptr;
  int attempts = 0;
  int status = 1;
  std::string verdict = "page never loaded";
};

// Checked until the bundle has rendered (React renders after the first task), at most 10 s.
constexpr const char* kProbe = R"js(
(() => {
  const bundleRan = document.querySelector('#root [data-surface]') !== null;
  const inserted = document.createElement('script');
  inserted.textContent = 'window.__vornaiInlineRan = true;';
  document.head.appendChild(inserted);
  return JSON.stringify({bundleRan, inlineRan: window.__vornaiInlineRan === true});
})()
)js";

// Declared ahead because the probe and its answer handler call each other until the bundle has
// rendered or the attempts run out.
void probe(Check* check);

void on_probe_answer(GObject* view, GAsyncResult* result, gpointer data) {
  auto* check = static_cast<Check*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // A null value means that the script could not be evaluated; this ends the run at once with the
  // failing status and is not retried.
  if (value == nullptr) {
    check->verdict = std::string("probe failed: ") + error->message;
    g_error_free(error);
    gtk_main_quit();
    return;
  }
  char* text = jsc_value_to_string(value);
  // Overwritten by each answer, so main prints the latest one.
  check->verdict = text;
  g_free(text);
  g_object_unref(value);
  // Only a missing bundle is retried. The counter rises just in that case, and the hundredth
  // failed attempt falls through to the verdict.
  if (check->verdict.find("\"bundleRan\":true") == std::string::npos && ++check->attempts < 100) {
    // The timer fires once and removes itself; the next one is set only after the next answer, so
    // probes of this chain do not overlap.
    g_timeout_add(100, [](gpointer data) -> gboolean { probe(static_cast<Check*>(data)); return G_SOURCE_REMOVE; },
                  check);
    return;
  }
  // An inline script that is allowed runs while it is being appended, so the flag read in the same
  // probe is already final. Both parts are required, since a page without a working bundle proves
  // nothing.
  const bool ok = check->verdict.find("\"bundleRan\":true") != std::string::npos &&
                  check->verdict.find("\"inlineRan\":false") != std::string::npos;
  check->status = ok ? 0 : 1;
  gtk_main_quit();
}

void probe(Check* check) {
  // A length of -1 says that the script ends at its null byte. The check travels as user data and
  // must stay alive until the answer arrives.
  webkit_web_view_evaluate_javascript(check->view, kProbe, -1, nullptr, nullptr, nullptr, on_probe_answer, check);
}

}  // namespace

int main() {
  // Must come before GTK is initialised, because the display is opened there.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("embedded_page_check: no display\n", stderr);
    return 1;
  }
  const char* home = std::getenv("HOME");
  auto app_context = context::build_app_context(context::embedded_assets());
  auto web_context = shell::WebContext::create(std::string(home != nullptr ? home : "/tmp") + "/web-view-data",
                                               app_context.embedded, context::page_content_security_policy(app_context));
  if (!web_context) {
    std::fprintf(stderr, "embedded_page_check: %s\n", web_context.error().code.c_str());
    return 1;
  }
  Check check;
  check.view = (*web_context)->new_web_view([](std::string_view) { return true; });
  // An offscreen window lets the view be realised and drawn without appearing on the display.
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(check.view));
  gtk_widget_show_all(window);
  // Connected before the load starts, so the finished event cannot be missed.
  g_signal_connect(check.view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) probe(static_cast<Check*>(data));
                   }),
                   &check);
  // Ends the loop if the load never finishes. At 30 s it leaves room for the roughly 10 s of
  // probing, and it keeps whatever status and verdict were reached by then.
  g_timeout_add_seconds(30, [](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  webkit_web_view_load_uri(check.view, shell::WebContext::absolute_url(app_context.main_window.url).c_str());
  gtk_main();
  std::fprintf(stderr, "embedded_page_check: %s\n", check.verdict.c_str());
  gtk_widget_destroy(window);
  return check.status;
}
