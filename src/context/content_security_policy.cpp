/*
 * Adds the build's script hashes to the configured policy by walking its directives from semicolon
 * to semicolon and inserting them behind the sources of the first script-src.
 */
#include <algorithm>
#include <string>

#include "context/app_context.hpp"

namespace vornai_vizez_desktop::context {

std::string page_content_security_policy(const AppContext& context) {
  std::string hashes;
  for (std::string_view hash : context.embedded.script_hashes) {
    hashes += ' ';
    hashes += hash;
  }
  std::string policy = context.content_security_policy;
  for (std::size_t start = 0; start < policy.size();) {
    std::size_t end = std::min(policy.find(';', start), policy.size());
    std::size_t begin = policy.find_first_not_of(' ', start);
    if (begin < end) {
      std::string_view directive = std::string_view(policy).substr(begin, end - begin);
      directive = directive.substr(0, directive.find_last_not_of(' ') + 1);
      // The space in the prefix keeps longer names such as script-src-elem from matching.
      if (directive == "script-src" || directive.starts_with("script-src ")) {
        // Each hash brings its own leading space, so "script-src 'self'" becomes "script-src
        // 'self' 'sha256-...'".
        policy.insert(begin + directive.size(), hashes);
        return policy;
      }
    }
    start = end + 1;
  }
  // A policy without script-src would leave scripts to default-src; the pages load theirs from their own origin.
  return policy + "; script-src 'self'" + hashes;
}

}  // namespace vornai_vizez_desktop::context
