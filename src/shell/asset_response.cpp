/*
 * Answers asset requests from the embedded store: the path is cut down to its key, looked up and
 * decompressed, and a response is filled in only once both have worked. Either failure returns the
 * default-constructed response, whose status is 404.
 */
#include "shell/asset_response.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace vornai_vizez_desktop::shell {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kContentTypes{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".json", "application/json"},
    {".woff2", "font/woff2"},
    {".ico", "image/x-icon"},
}};

std::string_view content_type_of(std::string_view path) {
  for (const auto& [extension, type] : kContentTypes) {
    // The match is case-sensitive, so "/LOGO.PNG" falls through to the generic binary type.
    if (path.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

}  // namespace

AssetResponse serve_asset(const context::EmbeddedAssets& assets, std::string_view path, std::string_view page_policy) {
  // "/app.js?v=2#top" becomes "/app.js", which both the lookup and the extension checks below rely
  // on.
  if (auto query = path.find_first_of("?#"); query != std::string_view::npos) path = path.substr(0, query);
  const context::EmbeddedAsset* found = context::find_embedded_asset(assets, path);
  if (found == nullptr) return {};
  auto plain = context::decompress_embedded_asset(*found);
  if (!plain) return {};
  AssetResponse response;
  response.status = 200;
  response.content_type = content_type_of(path);
  response.body = std::move(*plain);
  if (path.ends_with(".html")) response.content_security_policy = page_policy;
  return response;
}

}  // namespace vornai_vizez_desktop::shell
