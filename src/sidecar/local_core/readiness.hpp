#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/secret.hpp"
#include "shell/application.hpp"
#include "sidecar/local_core/local_core_http.hpp"
#include "sidecar/local_core/startup_failure.hpp"

namespace vornai_vizez_desktop::sidecar {

// The token file: absent while the local core has not written it yet; "CapabilityInvalid" when it is unsafe,
// too large, unreadable or not a token.
std::expected<std::optional<platform::SecretString>, StartupFailure> read_session_token(
    const std::filesystem::path& path);

// true: every listener on 127.0.0.1:8765 is a process of the local core's job; false: nothing listens yet;
// "SidecarIdentity" for anything else (a wildcard or foreign listener, no job, an unreadable table).
std::expected<bool, StartupFailure> verify_local_core_listener(shell::Application& app);

// What the readiness run asks of the world; the program uses the real ones, tests script them.
struct ReadinessPeer {
  std::function<std::expected<LocalCoreResponse, LocalCoreFailure>(
      std::string_view path, std::optional<std::string_view> token, std::chrono::milliseconds overall)>
      get = local_core_get;
  std::function<std::expected<bool, StartupFailure>(shell::Application&)> verify_listener = verify_local_core_listener;
};

// Waits until the local core is ready and shows its web UI in "main" with the one-time token in the fragment,
// then opens the main-window restore gate through `open_restore_gate`; every failure goes to
// report_startup_failure. Runs to its end on the calling thread.
void run_local_core_readiness(shell::Application& app, const std::filesystem::path& token_path,
                              platform::Clock& clock, const ReadinessPeer& peer,
                              const std::function<void()>& open_restore_gate);

}  // namespace vornai_vizez_desktop::sidecar
