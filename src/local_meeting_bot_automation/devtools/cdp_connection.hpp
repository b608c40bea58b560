#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "context/service_settings.hpp"
#include "local_meeting_bot_automation/protocol/automation_error_code.hpp"
#include "local_meeting_bot_automation/protocol/meeting_provider.hpp"
#include "local_meeting_bot_automation/protocol/meeting_url_rule.hpp"
#include "platform/clock.hpp"
#include "platform/wiping_allocator.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// The bot browser driven over the DevTools protocol: one WebSocket to its endpoint on 127.0.0.1, one page target of
// the bot's own, commands one at a time, and while a call waits every event the browser sends is policed against
// the meeting's navigation policy. A violation is latched for the connection's life.

inline constexpr std::size_t kMaxDevtoolsMessageBytes = 1'048'576;
// Each connect, write and read waits at most this long; a call also gives up at the first message read this long
// after its command went out.
inline constexpr std::chrono::seconds kDevtoolsOperationLimit{8};
inline constexpr std::string_view kDevtoolsEndpointPrefix = "ws://127.0.0.1:";

using CdpResult = std::expected<platform::WipedJson, AutomationErrorCode>;
using CdpOutcome = std::expected<void, AutomationErrorCode>;

class CdpConnection {
 public:
  CdpConnection(CdpConnection&&) noexcept;
  CdpConnection& operator=(CdpConnection&&) noexcept;
  CdpConnection(const CdpConnection&) = delete;
  CdpConnection& operator=(const CdpConnection&) = delete;
  // Closes the socket and zeroes the policy's key.
  ~CdpConnection();

  const std::string& session_id() const;
  const std::string& target_id() const;
  bool violation() const;
  std::uint64_t next_message_id() const;

  struct State;
  State& state() { return *state_; }

 private:
  friend std::expected<CdpConnection, AutomationErrorCode> connect_devtools(std::string_view, const context::ServiceSettings&,
                                                                            MeetingProvider, std::string_view,
                                                                            platform::Clock&);
  explicit CdpConnection(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Builds the policy from the meeting link, connects to the endpoint the browser's port file gave, and runs the
// six setup calls: a page target of the bot's own, attached, with its page and document requests watched,
// discovery of other targets on, and downloads denied.
std::expected<CdpConnection, AutomationErrorCode> connect_devtools(std::string_view endpoint,
                                                                   const context::ServiceSettings& settings,
                                                                   MeetingProvider provider, std::string_view meeting_url,
                                                                   platform::Clock& clock);

// The port and the path that follows it, when the endpoint is "ws://127.0.0.1:<1-65535>/<path>".
struct DevtoolsEndpoint {
  std::uint16_t port = 0;
  std::string target;
};
std::optional<DevtoolsEndpoint> parse_devtools_endpoint(std::string_view endpoint);

// Sends one command and reads until its response, policing every event meanwhile.
CdpResult cdp_call(CdpConnection& connection, std::string_view method, platform::WipedJson params,
                   std::optional<std::string_view> session_id = std::nullopt);
CdpResult cdp_call_in_session(CdpConnection& connection, std::string_view method, platform::WipedJson params);
// Browser.close. Its own response or a failed transport decides the outcome: a violation latched before or during
// the call does not, since the browser closes all the same.
CdpOutcome close_browser(CdpConnection& connection);
// Sends one command and returns after the write; its response is skipped by a later call.
CdpOutcome cdp_send(CdpConnection& connection, std::string_view method, platform::WipedJson params,
                    std::optional<std::string_view> session_id = std::nullopt);

// Page.navigate in the bot's page to a link the policy allows; a load error the browser reports is a violation.
CdpOutcome navigate_to(CdpConnection& connection, std::string_view url);

// The text when it is present, at most 128 (256) bytes and all ASCII; an empty text passes.
std::optional<std::string_view> is_ascii_id_128(const platform::WipedJson* value);
std::optional<std::string_view> is_ascii_id_256(const platform::WipedJson* value);

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
