#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/basic_stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "context/service_settings.hpp"
#include "local_meeting_bot_automation/devtools/cdp_connection.hpp"
#include "local_meeting_bot_automation/protocol/meeting_url_rule.hpp"
#include "platform/clock.hpp"
#include "platform/wiping_allocator.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {

// Beast times out only asynchronous operations, so every operation runs asynchronously on an io_context of the
// connection's own, driven to completion on the calling thread: the worker stays single-threaded.
struct CdpConnection::State {
  explicit State(platform::Clock& clock_in) : clock(clock_in) {}

  platform::Clock& clock;
  boost::asio::io_context io;
  boost::beast::websocket::stream<boost::beast::tcp_stream> socket{io};
  // An event in which the browser echoes the meeting link lands here; the allocator zeroes it when freed.
  boost::beast::basic_flat_buffer<platform::WipingAllocator<char>> buffer;
  context::ServiceSettings settings;
  MeetingIdentity policy;
  std::string session_id;
  std::string target_id;
  std::uint64_t next_message_id = 1;
  bool violation = false;
  // A failed read or write (a time-out closes the socket) leaves nothing to talk to.
  bool broken = false;
};

// Whether `police_event` has a row for the method; the client builds only those events.
bool is_policed_event(std::string_view method);

// Polices one event; a code ends the call that read it.
std::expected<void, AutomationErrorCode> police_event(CdpConnection& connection, const platform::WipedJson& event);

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
