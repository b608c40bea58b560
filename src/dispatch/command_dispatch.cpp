/*
 * Finds the route for a command name and runs its body, either at once on the calling thread or as
 * a task on the host's runtime. The body's result then resolves or rejects the call's
 * CommandReply. Copies of a reply share one state, so whichever copy answers first settles the
 * call for all of them.
 */
#include "dispatch/command_dispatch.hpp"

#include <algorithm>
#include <atomic>

namespace vornai_vizez_desktop::host {

struct CommandReply::Shared {
  Resolve resolve;
  Reject reject;
  std::atomic<bool> answered{false};
};

CommandReply::CommandReply(Resolve resolve, Reject reject)
    : shared_(std::make_shared<Shared>(std::move(resolve), std::move(reject))) {}

void CommandReply::resolve(nlohmann::ordered_json value) const {
  // exchange sets the flag and reads its old value in one step, so of two threads answering
  // together exactly one sees false. reject uses the same flag.
  if (!shared_->answered.exchange(true)) shared_->resolve(std::move(value));
}

void CommandReply::reject(std::string text) const {
  if (!shared_->answered.exchange(true)) shared_->reject(std::move(text));
}

bool CommandReply::answered() const { return shared_->answered; }

namespace {

void run_body(const CommandRoute& route, const CommandCall& call, CommandHost& host) {
  CommandInvocation invocation{call, CommandArguments(call.name, call.arguments), host};
  auto result = route.body(invocation);
  if (result) {
    call.reply.resolve(std::move(*result));
  } else {
    call.reply.reject(std::move(result.error().code));
  }
}

}  // namespace

bool dispatch_command(std::span<const CommandRoute> routes, CommandCall call, CommandHost& host) {
  auto route = std::find_if(routes.begin(), routes.end(), [&](const CommandRoute& r) { return r.name == call.name; });
  if (route == routes.end()) return false;
  if (route->runs == CommandRuns::Sync) {
    run_body(*route, call, host);
    return true;
  }
  // Copied before `call` moves into the task, so that a failed spawn can still be answered.
  auto reply = call.reply;
  // The task owns copies of the route and the call, but refers to `host`, which must outlive it.
  auto spawned = host.runtime.spawn("vornai-command", route->exit, [route = *route, call = std::move(call), &host] {
    run_body(route, call, host);
  });
  if (!spawned) reply.reject(spawned.error().code);
  return true;
}

std::string command_not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string command_not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

}  // namespace vornai_vizez_desktop::host
