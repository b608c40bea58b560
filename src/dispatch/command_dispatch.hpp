#pragma once

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "dispatch/command_arguments.hpp"
#include "shell/state_registry.hpp"
#include "platform/error.hpp"
#include "platform/task_runtime.hpp"

namespace vornai_vizez_desktop::host {

// The answer of one call: resolved with a JSON value or rejected with a text, exactly once; later answers are
// dropped, so a body can never answer a call twice. The value is ordered, so a reply keeps its record's key order.
class CommandReply {
 public:
  using Resolve = std::function<void(nlohmann::ordered_json)>;
  using Reject = std::function<void(std::string)>;

  CommandReply(Resolve resolve, Reject reject);
  void resolve(nlohmann::ordered_json value) const;
  void reject(std::string text) const;
  bool answered() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// One granted call as the shell hands it over.
struct CommandCall {
  std::string name;
  nlohmann::json arguments;  // the JSON object of named arguments
  std::string window_label;  // the calling window, known from its web view, never from the message
  CommandReply reply;
};

// What the host supplies to every call besides its JSON arguments.
struct CommandHost {
  shell::StateRegistry& states;
  platform::TaskRuntime& runtime;
};

// A body's view of its call: the JSON arguments in the order the body obtains them, and the host's arguments.
struct CommandInvocation {
  const CommandCall& call;
  CommandArguments arguments;
  CommandHost& host;

  const std::string& window_label() const { return call.window_label; }
  template <typename T>
  T& state() const {
    return host.states.state<T>();
  }
};

enum class CommandRuns { Sync, Task };

struct CommandRoute {
  std::string_view name;
  CommandRuns runs;
  std::function<Result<nlohmann::ordered_json>(CommandInvocation&)> body;
  // For a task: what the program's exit does with it while it runs.
  platform::TaskExit exit = platform::TaskExit::block;
};

// Matches the name byte for byte against the routes. False when no route has it (the shell answers "not found");
// otherwise the call is answered exactly once: here for a synchronous body, later by the task for the others.
bool dispatch_command(std::span<const CommandRoute> routes, CommandCall call, CommandHost& host);

// The shell's own rejection texts.
std::string command_not_allowed_text(std::string_view command);
std::string command_not_found_text(std::string_view command);

}  // namespace vornai_vizez_desktop::host
