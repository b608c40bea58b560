#pragma once

// A program's worth of storage state for the storage commands: application folders under a fresh home, the data
// root and the local core's state in the fake shell's registry, a manual clock for the restart delay.

#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/run_events.hpp"
#include "platform/testing/manual_clock.hpp"
#include "sidecar/local_core/sidecar_state.hpp"
#include "sidecar/storage_location/storage_commands.hpp"
#include "sidecar/storage_location/storage_root_state.hpp"
#include "shell/testing/fake_application.hpp"
#include "support/temp_folder.hpp"

namespace vornai_vizez_desktop::sidecar {

struct Answer {
  bool resolved = false;
  nlohmann::json value;
  std::string rejection;
};

inline shell::Builder program_builder() {
  shell::Builder builder;
  builder.arguments = {"--profile", "two words"};
  return builder;
}

struct Program {
  test_support::TempFolder temp;
  std::filesystem::path base = std::filesystem::canonical(temp.path());
  std::map<std::string, std::string> environment = {
      {"HOME", (base / "home").string()},
      {"XDG_DATA_HOME", (base / "share").string()},
      {"XDG_CONFIG_HOME", (base / "config").string()},
      {"XDG_CACHE_HOME", (base / "cache").string()},
  };
  std::filesystem::path local_data = base / "share" / "ai.vorn.vizez";
  std::filesystem::path roaming_data = base / "config" / "ai.vorn.vizez";
  std::filesystem::path location = roaming_data / "storage-location.json";
  std::filesystem::path journal = roaming_data / "storage-migration-journal.json";
  std::filesystem::path chosen = base / "chosen";
  std::filesystem::path target = chosen / "VornAI Daruv";
  platform::ManualClock clock{false};
  shell::FakeApplication app{program_builder()};
  platform::TaskRuntime runtime;
  host::CommandHost host{app.states(), runtime};
  std::shared_ptr<StorageRootState> root = std::make_shared<StorageRootState>();
  std::shared_ptr<SidecarState> sidecar = std::make_shared<SidecarState>();
  // Tests may wrap the steps before the first call.
  StorageSteps steps = storage_steps(clock);
  std::optional<std::vector<host::CommandRoute>> routes;

  Program() {
    std::filesystem::create_directories(local_data);
    std::filesystem::create_directories(roaming_data);
    std::filesystem::create_directories(chosen);
    app.states().manage(root);
    app.states().manage(sidecar);
  }
  ~Program() {
    // A restart thread may not have reached its sleep yet: the clock keeps moving until it has been joined.
    std::atomic<bool> joined{false};
    std::thread joiner([&] {
      sidecar->join_threads();
      joined = true;
    });
    while (!joined) {
      clock.advance(std::chrono::hours(1));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    joiner.join();
  }

  Answer call(const std::string& name, nlohmann::json arguments) {
    if (!routes) {
      routes = storage_command_routes(
          app,
          [this](std::string_view key) -> std::optional<std::string> {
            auto found = environment.find(std::string(key));
            if (found == environment.end()) return std::nullopt;
            return found->second;
          },
          clock, steps);
    }
    auto answer = std::make_shared<std::promise<Answer>>();
    host::CommandCall call{name, std::move(arguments), "main",
                           host::CommandReply([answer](nlohmann::json v) { answer->set_value({true, std::move(v), ""}); },
                                              [answer](std::string t) { answer->set_value({false, nullptr, std::move(t)}); })};
    EXPECT_TRUE(host::dispatch_command(*routes, std::move(call), host)) << name;
    return answer->get_future().get();
  }

  // Runs the fake shell's loop with the program's real shutdown until it ends; its exit code.
  int run_until_exit() {
    host::RunEventContext context;
    context.shutdown = host::shutdown_steps();
    return app.run([&](shell::Application& a, shell::RunEvent& event) { host::handle_run_event(a, event, context); });
  }
};

}  // namespace vornai_vizez_desktop::sidecar
