/*
 * Polls the local core until it has proven itself, then sends the main window to its web UI. A
 * pass goes through token file, listener, health answer, page, listener again and token file
 * again; a step that is merely not ready ends the pass, and the next one starts from the top with
 * the token already read. Failures are reported inside the pass, so the loop just returns on them.
 */
#include "sidecar/local_core/readiness.hpp"

#include "context/app_context.hpp"
#include "platform/diagnostics.hpp"
#include "platform/link_safe_files.hpp"
#include "sidecar/local_core/health_contract.hpp"
#include "sidecar/local_core/local_core_constants.hpp"
#include "sidecar/local_core/local_core_supervision.hpp"
#include "sidecar/local_core/sidecar_state.hpp"

namespace vornai_vizez_desktop::sidecar {

std::expected<std::optional<platform::SecretString>, StartupFailure> read_session_token(
    const std::filesystem::path& path) {
  auto read = platform::read_small_file(path, kTokenFileLimit);
  if (!read) {
    const auto& fault = read.error();
    // A missing file means that the core has not written its token yet, so it gives an empty
    // optional and not an error.
    if (fault.reason == platform::SmallFileFault::Reason::System && fault.error == std::errc::no_such_file_or_directory) {
      return std::nullopt;
    }
    return std::unexpected(StartupFailure::CapabilityInvalid);
  }
  platform::SecretString content(std::move(*read));
  auto text = content.view();
  // One line end, LF or CR LF, is removed. A second one, or a CR without LF, stays in the text and
  // fails the token check.
  if (text.ends_with('\n')) {
    text.remove_suffix(1);
    if (text.ends_with('\r')) text.remove_suffix(1);
  }
  if (!is_valid_session_token(text)) return std::unexpected(StartupFailure::CapabilityInvalid);
  return platform::SecretString(std::string(text));
}

std::expected<bool, StartupFailure> verify_local_core_listener(shell::Application& app) {
  auto checked = app.states().state<SidecarState>().local_core_listener_ownership();
  // A check that failed and one that gave no answer are both refused like a foreign listener;
  // `none` gives false, so the caller tries again.
  if (!checked || !*checked) return std::unexpected(StartupFailure::SidecarIdentity);
  switch (**checked) {
    case platform::ListenerOwnership::none: return false;
    case platform::ListenerOwnership::owned: return true;
    case platform::ListenerOwnership::foreign: break;
  }
  return std::unexpected(StartupFailure::SidecarIdentity);
}

namespace {

enum class Pass { Again, Failed, Ready, Stopped };

// The state of one readiness run. Apart from the deadline and the token it holds references, so it
// must not outlive the arguments of run_local_core_readiness.
struct Run {
  shell::Application& app;
  const std::filesystem::path& token_path;
  platform::Clock& clock;
  const ReadinessPeer& peer;
  platform::Clock::TimePoint deadline;
  std::optional<platform::SecretString> token;

  void report(StartupFailure failure) { report_startup_failure(app, failure); }

  std::chrono::milliseconds exchange_limit() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.now());
    // With 100 s left the exchange gets 15 s, with 4 s left it gets 4 s. The deadline can pass in
    // the middle of a pass, so a negative remainder is raised to 1 ms.
    return std::max(std::chrono::milliseconds(1), std::min(left, kExchangeLimit));
  }

  Pass pass() {
    if (clock.now() >= deadline) {
      report(StartupFailure::BootstrapTimeout);
      return Pass::Failed;
    }
    if (app.states().state<SidecarState>().stopping()) return Pass::Stopped;
    if (!token) {
      auto read = read_session_token(token_path);
      if (!read) return fail(read.error());
      if (!*read) return Pass::Again;
      token = std::move(**read);
    }
    // Must come before the health request, which carries the token: it is sent after the port was
    // found to belong to our own core.
    auto listening = peer.verify_listener(app);
    if (!listening) return fail(listening.error());
    if (!*listening) return Pass::Again;

    auto health = peer.get(kHealthPath, token->view(), exchange_limit());
    if (!health) {
      if (health.error() == LocalCoreFailure::Retryable) return Pass::Again;
      return fail(StartupFailure::HealthContract);
    }
    // Has to precede the contract check, which a 503 would fail for good.
    if (is_local_core_starting(*health)) return Pass::Again;
    auto checks = check_health_contract(*health);
    if (!checks.passed()) {
      platform::write_standard_error(health_contract_diagnostic_line(checks));
      return fail(StartupFailure::HealthContract);
    }

    auto page = peer.get(kWebUiPath, std::nullopt, exchange_limit());
    if (!page) {
      if (page.error() == LocalCoreFailure::Retryable) return Pass::Again;
      return fail(StartupFailure::WebBundleUnavailable);
    }
    if (!is_web_ui_page(*page)) return fail(StartupFailure::WebBundleUnavailable);

    // The listener could have changed during the two exchanges, so ownership is checked again
    // before the window is sent there.
    listening = peer.verify_listener(app);
    if (!listening) return fail(listening.error());
    if (!*listening) return Pass::Again;

    auto again = read_session_token(token_path);
    // Unlike at the first read, a missing file is a failure here: the token was there before and
    // must still be the same.
    if (!again || !*again) return fail(StartupFailure::CapabilityConsumption);
    if (!platform::constant_time_equal(token->view(), (*again)->view())) {
      return fail(StartupFailure::CapabilityConsumption);
    }
    // From here on the pass ends in Ready or Failed, never Again, so no later pass waits for the
    // file that was just removed.
    if (!platform::remove_entry(token_path)) return fail(StartupFailure::CapabilityConsumption);

    auto main = app.get_window(context::kMainWindowLabel);
    if (!main) return fail(StartupFailure::Navigation);
    // The token travels only in the fragment, which is never sent over HTTP; it is checked to be URL-safe.
    platform::SecretString address(std::string(context::kLocalCoreOrigin) + "/#session=" + std::string(token->view()));
    if (!main->navigate(std::string(address.view())) || !main->show()) return fail(StartupFailure::Navigation);
    return Pass::Ready;
  }

  Pass fail(StartupFailure failure) {
    report(failure);
    return Pass::Failed;
  }
};

}  // namespace

void run_local_core_readiness(shell::Application& app, const std::filesystem::path& token_path,
                              platform::Clock& clock, const ReadinessPeer& peer,
                              const std::function<void()>& open_restore_gate) {
  // The deadline is fixed once for the whole run; passes do not extend it.
  Run run{app, token_path, clock, peer, clock.now() + kReadinessDeadline, std::nullopt};
  for (bool first = true;; first = false) {
    if (!first) clock.sleep_for(kReadinessPause);
    switch (run.pass()) {
      case Pass::Again: continue;
      case Pass::Failed:
      case Pass::Stopped: return;
      case Pass::Ready:
        // Called after the window was navigated and shown, and not after a failure or a stop, so
        // remembered restores stay pending in those cases.
        if (open_restore_gate) open_restore_gate();
        return;
    }
  }
}

}  // namespace vornai_vizez_desktop::sidecar
