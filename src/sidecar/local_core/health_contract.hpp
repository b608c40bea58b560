#pragma once

#include <string>
#include <string_view>

#include "sidecar/local_core/local_core_http.hpp"

namespace vornai_vizez_desktop::sidecar {

inline constexpr std::string_view kHealthPath = "/api/v1/health";
inline constexpr std::string_view kWebUiPath = "/";

// 43 to 128 bytes of A-Z, a-z, 0-9, "_" and "-".
bool is_valid_session_token(std::string_view text);

// A 503 "starting" answer in JSON: the local core is up but not ready yet.
bool is_local_core_starting(const LocalCoreResponse& reply);

// The five checks of a health answer, each reported in the diagnostic line.
struct HealthContractChecks {
  std::uint16_t http_status = 0;
  bool http = false;        // status 200
  bool status = false;      // "status" is "ok"
  bool scope = false;       // "scope" is "loopback_only"
  bool auth = false;        // "session_auth" is "required"
  bool workspace = false;   // "workspace_id" is a non-empty string

  bool passed() const { return http && status && scope && auth && workspace; }
};

HealthContractChecks check_health_contract(const LocalCoreResponse& reply);

// "vornai_health_contract_checks=http_status:<n> http:<b> status:<b> scope:<b> auth:<b> workspace:<b>\n"
std::string health_contract_diagnostic_line(const HealthContractChecks& checks);

// A 200 HTML page (content type beginning "text/html", UTF-8 body containing "<html", ASCII case folded).
bool is_web_ui_page(const LocalCoreResponse& reply);

}  // namespace vornai_vizez_desktop::sidecar
