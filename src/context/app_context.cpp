// Stand-in for the application context until its own implementation lands; only what the shell and the host's
// start-up need.
#include "context/app_context.hpp"

namespace vornai_vizez_desktop::context {

AppContext build_app_context(EmbeddedAssets embedded) {
  AppContext context;
  context.product_name = "VornAI Daruv";
  context.version = "0.2.0-beta.10";
  context.identifier = "ai.vorn.vizez";
  context.main_window = WindowConfig{.label = "main",
                                     .url = "index.html?ui=20260828-final",
                                     .title = "VornAI Daruv",
                                     .width = 1440,
                                     .height = 900,
                                     .min_width = 900,
                                     .min_height = 620,
                                     .visible = false};
  context.content_security_policy =
      "default-src 'self'; script-src 'self'; connect-src 'self' http://127.0.0.1:8765; media-src 'self' "
      "http://127.0.0.1:8765 blob:; img-src 'self' data:; style-src 'self'; frame-src 'none'; object-src 'none'; "
      "base-uri 'none'; form-action 'self'";
  context.embedded = embedded;
  return context;
}

bool command_admitted(const AppContext&, std::string_view, std::string_view, std::string_view) { return false; }

std::string page_content_security_policy(const AppContext& context) {
  std::string policy = context.content_security_policy;
  const std::string directive = "script-src 'self'";
  auto at = policy.find(directive);
  if (at == std::string::npos) return policy;
  std::string hashes;
  for (auto hash : context.embedded.script_hashes) hashes += " " + std::string(hash);
  policy.insert(at + directive.size(), hashes);
  return policy;
}

}  // namespace vornai_vizez_desktop::context
