#include "shell/gtk/gtk_web_context.hpp"

#include <libsoup/soup.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <system_error>

#include "shell/asset_response.hpp"
#include "shell/command_message.hpp"
#include "shell/gtk/webkit_library.hpp"
#include "shell/page_download.hpp"
#include "shell/page_interface_script.hpp"

namespace vornai_vizez_desktop::shell {

namespace {

Result<void> make_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail("web_view_data_unavailable");
  ::chmod(folder.c_str(), 0700);
  return {};
}

struct NavigationHooks {
  std::function<bool(std::string_view)> allow;
};

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* hooks = static_cast<NavigationHooks*>(data);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit().webkit_navigation_policy_decision_get_navigation_action(
          reinterpret_cast<WebKitNavigationPolicyDecision*>(decision));
      const char* uri = webkit().webkit_uri_request_get_uri(webkit().webkit_navigation_action_get_request(action));
      // A blob of an allowed page is that page's own download ("download" link); it is never shown as a page, so
      // it cannot become a document outside the guard.
      if (const auto creator = uri != nullptr ? blob_creator_url(uri) : std::nullopt; creator) {
        if (hooks->allow(*creator)) {
          webkit().webkit_policy_decision_download(decision);
        } else {
          webkit().webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }
      // An allowed link with a download name turns into a download inside WebKit.
      if (uri != nullptr && hooks->allow(uri)) {
        webkit().webkit_policy_decision_use(decision);
      } else {
        webkit().webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit().webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Every download starts from a navigation the guard let through. It lands in the user's download folder under the
// page's name, beside any file already there, never over it.
std::filesystem::path download_folder() {
  if (const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); xdg != nullptr) return xdg;
  return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const auto folder = download_folder();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const auto path = unused_download_path(folder, download_file_name(suggested != nullptr ? suggested : ""),
                                         [](const std::filesystem::path& candidate) {
                                           std::error_code ignored;
                                           return std::filesystem::exists(std::filesystem::symlink_status(candidate, ignored));
                                         });
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) {
    webkit().webkit_download_cancel(download);
    return TRUE;
  }
  // Between the look and the write another file may appear; WebKit then fails the download instead.
  webkit().webkit_download_set_allow_overwrite(download, FALSE);
  webkit().webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

struct MessageHooks {
  WebContext::CommandMessageSink sink;
};

// One page message's pending reply. A reply that is dropped unanswered still settles the page's promise.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit().webkit_script_message_reply_ref(reply)),
        context_(static_cast<JSCContext*>(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    send(rejected_envelope("command_reply_dropped"));
    webkit().webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }

  void send(const std::string& envelope) {
    if (sent_) return;
    sent_ = true;
    JSCValue* answer = webkit().jsc_value_new_string(context_, envelope.c_str());
    webkit().webkit_script_message_reply_return_value(reply_, answer);
    g_object_unref(answer);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool sent_ = false;
};

// The string's length in UTF-16 code units, read without converting the string.
std::optional<std::size_t> string_length(JSCValue* text) {
  JSCValue* length = webkit().jsc_value_object_get_property(text, "length");
  if (length == nullptr) return std::nullopt;
  std::optional<std::size_t> units;
  if (webkit().jsc_value_is_number(length)) {
    const double number = webkit().jsc_value_to_double(length);
    if (number >= 0 && number <= static_cast<double>(SIZE_MAX)) units = static_cast<std::size_t>(number);
  }
  g_object_unref(length);
  return units;
}

gboolean on_command_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
  auto* hooks = static_cast<MessageHooks*>(data);
  auto pending = std::make_shared<PendingReply>(reply, webkit().jsc_value_get_context(value));
  if (!webkit().jsc_value_is_string(value)) {
    pending->send(rejected_envelope("command_message_invalid"));
    return TRUE;
  }
  // Converting a page's 64 MiB string to UTF-8 holds this loop for seconds before the size limit could refuse it.
  if (auto units = string_length(value); units) {
    if (auto checked = check_command_message_length(*units); !checked) {
      pending->send(rejected_envelope(checked.error().code));
      return TRUE;
    }
  }
  char* text = webkit().jsc_value_to_string(value);
  const std::string message(text != nullptr ? text : "");
  g_free(text);
  hooks->sink(message, [pending](std::string envelope) { pending->send(envelope); });
  return TRUE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit().webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace

WebContext::~WebContext() {
  if (context_ != nullptr) g_object_unref(context_);
}

Result<std::unique_ptr<WebContext>> WebContext::create(const std::filesystem::path& web_view_data,
                                                       context::EmbeddedAssets assets, std::string page_policy) {
  const auto data = web_view_data / "data";
  const auto cache = web_view_data / "cache";
  TRY(make_private_folder(data));
  TRY(make_private_folder(cache));

  std::unique_ptr<WebContext> made(new WebContext());
  made->data_ = data;
  made->cache_ = cache;
  made->assets_ = assets;
  made->page_policy_ = std::move(page_policy);
  return made;
}

// Made on first use: WebKit's context takes half a second or more to set up its display and data store, which the
// program need not wait for before it starts its local core.
WebKitWebContext* WebContext::get() const {
  if (context_ != nullptr) return context_;
  WebKitWebsiteDataManager* manager = webkit().webkit_website_data_manager_new(
      "base-data-directory", data_.c_str(), "base-cache-directory", cache_.c_str(), nullptr);
  webkit().webkit_cookie_manager_set_persistent_storage(
      webkit().webkit_website_data_manager_get_cookie_manager(manager), (data_ / "cookies.sqlite").c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  context_ = webkit().webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  // WebKit's disk cache keys its records by the whole request address, fragment included: the page's own record,
  // and even for a "no-store" page the record of its subresources. The main window's address carries the session
  // token in its fragment, so the token would sit in a file that outlives the program. The document viewer model
  // is the only one that stores no record; the pages come from loopback or the embedded table, so only a memory
  // cache's speed is given up.
  webkit().webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), nullptr);

  const std::string scheme(context::kAssetScheme);
  webkit().webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &WebContext::on_asset_request,
                                                  const_cast<WebContext*>(this), nullptr);
  // Module scripts are fetched in CORS mode and need a secure context: without both the bundle never runs.
  WebKitSecurityManager* security = webkit().webkit_web_context_get_security_manager(context_);
  webkit().webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit().webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return context_;
}

void WebContext::on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* web_context = static_cast<WebContext*>(self);
  const std::string_view uri = webkit().webkit_uri_scheme_request_get_uri(request);
  const std::string origin = std::string(context::kAssetOrigin) + "/";
  AssetResponse answer;
  if (uri.starts_with(origin)) {
    answer = serve_asset(web_context->assets_, uri.substr(origin.size() - 1), web_context->page_policy_);
  }

  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit().webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
  webkit().webkit_uri_scheme_response_set_status(response, answer.status, answer.status == 200 ? "OK" : "Not Found");
  SoupMessageHeaders* headers = webkit().soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!answer.content_type.empty()) {
    webkit().webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    webkit().soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  }
  if (!answer.content_security_policy.empty()) {
    webkit().soup_message_headers_append(headers, "Content-Security-Policy", answer.content_security_policy.c_str());
  }
  webkit().webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit().webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

WebKitWebView* WebContext::new_web_view(std::function<bool(std::string_view)> allow, CommandMessageSink sink) const {
  // One content manager per web view: its handler stands for that view's window alone.
  WebKitUserContentManager* content = webkit().webkit_user_content_manager_new();
  if (sink) {
    const std::string source(page_interface_script());
    WebKitUserScript* script =
        webkit().webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit().webkit_user_content_manager_add_script(content, script);
    webkit().webkit_user_script_unref(script);
    const std::string handler(kCommandMessageHandler);
    webkit().webkit_user_content_manager_register_script_message_handler_with_reply(content, handler.c_str(), nullptr);
    const std::string signal = "script-message-with-reply-received::" + handler;
    g_signal_connect_data(content, signal.c_str(), G_CALLBACK(on_command_message), new MessageHooks{std::move(sink)},
                          [](gpointer data, GClosure*) { delete static_cast<MessageHooks*>(data); }, GConnectFlags{});
  }
  auto* view = static_cast<WebKitWebView*>(g_object_new(webkit().webkit_web_view_get_type(), "web-context", get(),
                                                        "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit().webkit_web_view_get_settings(view);
  webkit().webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit().webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  auto* hooks = new NavigationHooks{std::move(allow)};
  g_signal_connect_data(view, "decide-policy", G_CALLBACK(on_decide_policy), hooks,
                        [](gpointer data, GClosure*) { delete static_cast<NavigationHooks*>(data); },
                        GConnectFlags{});
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  return view;
}

std::string WebContext::absolute_url(std::string_view url) {
  if (url.find("://") != std::string_view::npos || url.starts_with("about:") || url.starts_with("data:")) {
    return std::string(url);
  }
  std::string absolute(context::kAssetOrigin);
  if (!url.starts_with('/')) absolute.push_back('/');
  absolute.append(url);
  return absolute;
}

}  // namespace vornai_vizez_desktop::shell
