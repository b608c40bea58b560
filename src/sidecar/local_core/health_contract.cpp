/*
 * Judges replies of the local core by their content: whether it is still starting, whether its
 * health answer meets the contract, and whether it serves an HTML page. The functions share no
 * state and take a response that is already split into status, content type and body. A body that
 * is not JSON raises no exception; it fails the checks that need it.
 */
#include "sidecar/local_core/health_contract.hpp"

#include "platform/text.hpp"
#include "platform/wiping_allocator.hpp"

namespace vornai_vizez_desktop::sidecar {
namespace {

// The body parsed as JSON, or a discarded value; the parsed copy holds reply data, so it lives only here.
platform::WipedJson parse_body(const LocalCoreResponse& reply) {
  auto body = reply.body.view();
  return platform::WipedJson::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
}

bool member_is(const platform::WipedJson& object, const char* key, std::string_view expected) {
  auto found = object.find(key);
  // The type test must come first, because get_ref throws on a value of another type. The
  // reference also compares the string in place, without a further copy of reply data.
  return found != object.end() && found->is_string() && found->get_ref<const platform::WipedString&>() == expected;
}

const char* word(bool value) { return value ? "true" : "false"; }

}  // namespace

bool is_valid_session_token(std::string_view text) {
  if (text.size() < 43 || text.size() > 128) return false;
  for (char c : text) {
    // Plain ASCII ranges keep the answer independent of the locale, and none of these characters
    // needs escaping in a URL fragment.
    bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

bool is_local_core_starting(const LocalCoreResponse& reply) {
  // A prefix match, so "application/json; charset=utf-8" passes too.
  if (!reply.content_type || !platform::starts_with_ignoring_ascii_case(*reply.content_type, "application/json")) {
    return false;
  }
  if (reply.status != 503) return false;
  auto body = parse_body(reply);
  return body.is_object() && member_is(body, "status", "starting");
}

HealthContractChecks check_health_contract(const LocalCoreResponse& reply) {
  HealthContractChecks checks;
  checks.http_status = reply.status;
  checks.http = reply.status == 200;
  // The body is examined whatever the status, so the diagnostic line can show each check on its
  // own; a body that is not an object leaves the last four false.
  auto body = parse_body(reply);
  if (body.is_object()) {
    checks.status = member_is(body, "status", "ok");
    checks.scope = member_is(body, "scope", "loopback_only");
    checks.auth = member_is(body, "session_auth", "required");
    auto workspace = body.find("workspace_id");
    checks.workspace = workspace != body.end() && workspace->is_string() && !workspace->get_ref<const platform::WipedString&>().empty();
  }
  return checks;
}

std::string health_contract_diagnostic_line(const HealthContractChecks& checks) {
  return "vornai_health_contract_checks=http_status:" + std::to_string(checks.http_status) + " http:" +
         word(checks.http) + " status:" + word(checks.status) + " scope:" + word(checks.scope) +
         " auth:" + word(checks.auth) + " workspace:" + word(checks.workspace) + "\n";
}

bool is_web_ui_page(const LocalCoreResponse& reply) {
  if (!reply.content_type || reply.content_type->empty()) return false;
  if (!platform::starts_with_ignoring_ascii_case(*reply.content_type, "text/html")) return false;
  if (reply.status != 200) return false;
  auto body = reply.body.view();
  if (!platform::is_valid_utf8(body)) return false;
  // The lowercase copy is page data as well, so it is held in a SecretString like the body.
  platform::SecretString lower(platform::ascii_lowercase(body));
  return lower.view().find("<html") != std::string_view::npos;
}

}  // namespace vornai_vizez_desktop::sidecar
