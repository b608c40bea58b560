#pragma once

#include <string>
#include <string_view>

#include "context/app_context.hpp"

namespace vornai_vizez_desktop::shell {

struct AssetResponse {
  int status = 404;
  std::string content_type;
  std::string body;
  std::string content_security_policy;  // empty unless the asset is a page
};

// The answer to a request for `path` on the asset origin (the query is not part of the key): the stored asset,
// decompressed, with the content type of its extension; an HTML page carries `page_policy`. An unknown path, or an
// asset whose stored bytes do not decompress to its recorded size, is a 404.
AssetResponse serve_asset(const context::EmbeddedAssets& assets, std::string_view path, std::string_view page_policy);

}  // namespace vornai_vizez_desktop::shell
