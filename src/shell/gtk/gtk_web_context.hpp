#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "context/app_context.hpp"
#include "platform/error.hpp"

namespace vornai_vizez_desktop::shell {

// The one web context that every window's web view shares: one persistent website data store (cookies, local
// storage) under `web_view_data` with no disk cache of pages, and the asset scheme that serves the embedded table.
class WebContext {
 public:
  WebContext(const WebContext&) = delete;
  WebContext& operator=(const WebContext&) = delete;
  ~WebContext();

  // GTK must be initialised.
  static Result<std::unique_ptr<WebContext>> create(const std::filesystem::path& web_view_data,
                                                    context::EmbeddedAssets assets, std::string page_policy);

  // The WebKit context, made on the first call; GTK must be initialised.
  WebKitWebContext* get() const;

  // One message of a page to the command channel, and how to send its reply envelope (once, on this thread).
  using CommandMessageSink = std::function<void(std::string_view text, std::function<void(std::string)> reply)>;

  // A web view of this context whose every navigation, in every frame, passes `allow` or is cancelled; new
  // windows and permission requests (camera, microphone, notifications, location) are refused. With a sink, the
  // page interface is injected into its pages on the allowed origins and their command messages go to the sink.
  WebKitWebView* new_web_view(std::function<bool(std::string_view)> allow, CommandMessageSink sink = {}) const;

  // An address for a web view: a relative one ("index.html?ui=...") is taken on the asset origin.
  static std::string absolute_url(std::string_view url);

 private:
  WebContext() = default;
  static void on_asset_request(WebKitURISchemeRequest* request, gpointer self);

  mutable WebKitWebContext* context_ = nullptr;
  std::filesystem::path data_;
  std::filesystem::path cache_;
  context::EmbeddedAssets assets_;
  std::string page_policy_;
};

}  // namespace vornai_vizez_desktop::shell
