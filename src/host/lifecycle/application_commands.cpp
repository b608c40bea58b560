/*
 * Exposes the restore and close logic as four synchronous commands. The three that concern the
 * exit compare the caller's window label first and fail with their own text; focusing makes no
 * such check. A page that defers gets a lease number back and must send it again to cancel.
 */
#include "host/lifecycle/application_commands.hpp"

#include "host/lifecycle/application_close.hpp"
#include "host/lifecycle/main_window_restore.hpp"

namespace vornai_vizez_desktop::host {
namespace {

// The close commands belong to the page of "main" alone; the label is compared before anything else.
Result<void> require_main_caller(const CommandInvocation& call, std::string_view forbidden) {
  if (call.window_label() != kMainWindowLabel) return fail(std::string(forbidden));
  return {};
}

}  // namespace

std::vector<CommandRoute> application_window_routes(ApplicationHandle app) {
  return {
      {"focus_main_window", CommandRuns::Sync,
       [app](CommandInvocation&) -> Result<nlohmann::json> {
         // Replaces the restore's own error with one text; a restore that the gate holds back is
         // answered as success.
         if (!request_main_window_restore(app, RestoreSource::Command)) return fail("main_window_unavailable");
         return nullptr;
       }},
      {"exit_application", CommandRuns::Sync,
       [app](CommandInvocation& call) -> Result<nlohmann::json> {
         TRY(require_main_caller(call, "application_exit_forbidden"));
         finish_application_exit(app);
         return nullptr;
       }},
      {"defer_application_exit", CommandRuns::Sync,
       [app](CommandInvocation& call) -> Result<nlohmann::json> {
         TRY(require_main_caller(call, "application_close_defer_forbidden"));
         return TRY(defer_application_exit(app));
       }},
      {"cancel_application_exit", CommandRuns::Sync,
       [app](CommandInvocation& call) -> Result<nlohmann::json> {
         TRY(require_main_caller(call, "application_close_cancel_forbidden"));
         auto lease = TRY(call.arguments.unsigned_integer("lease"));
         // A lease that was replaced, cancelled or overtaken by the exit fails here with the close
         // state's error.
         TRY(app.close.cancel(lease));
         return nullptr;
       }},
  };
}

}  // namespace vornai_vizez_desktop::host
