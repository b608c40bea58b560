#include "local_meeting_bot_automation/devtools/cdp_connection.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/error.hpp>
#include <charconv>
#include <limits>
#include <optional>
#include <utility>

#include "local_meeting_bot_automation/devtools/cdp_state.hpp"
#include "platform/secret.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using platform::WipedJson;
using boost::system::error_code;

// Starts one asynchronous operation with the socket's 8 s expiry and drives the io_context until it is done.
template <typename Start>
error_code run_operation(CdpConnection::State& state, Start start) {
  std::optional<error_code> outcome;
  beast::get_lowest_layer(state.socket).expires_after(kDevtoolsOperationLimit);
  start([&outcome](error_code error, auto&&...) { outcome = error; });
  state.io.restart();
  state.io.run();
  return outcome.value_or(asio::error::operation_aborted);
}

// The command as compact JSON text, wiped when it is freed: Page.navigate carries the meeting link.
std::expected<WipedJson::string_t, AutomationErrorCode> command_text(std::uint64_t id, std::string_view method,
                                                                     WipedJson params,
                                                                     std::optional<std::string_view> session_id) {
  WipedJson command = WipedJson::object();
  command["id"] = id;
  command["method"] = WipedJson::string_t(method.data(), method.size());
  command["params"] = params.is_null() ? WipedJson::object() : std::move(params);
  if (session_id) command["sessionId"] = WipedJson::string_t(session_id->data(), session_id->size());
  try {
    auto text = command.dump();
    if (text.size() > kMaxDevtoolsMessageBytes) return failed(AutomationErrorCode::MessageTooLarge);
    return text;
  } catch (const WipedJson::exception&) {
    return failed(AutomationErrorCode::ChannelBroken);
  }
}

std::uint64_t take_message_id(CdpConnection::State& state) {
  std::uint64_t id = state.next_message_id;
  if (state.next_message_id != std::numeric_limits<std::uint64_t>::max()) ++state.next_message_id;
  return id;
}

// Takes an id and writes one text message; the id is returned for the caller's wait.
std::expected<std::uint64_t, AutomationErrorCode> send_command(CdpConnection::State& state, std::string_view method,
                                                               WipedJson params,
                                                               std::optional<std::string_view> session_id) {
  std::uint64_t id = take_message_id(state);
  auto text = TRY(command_text(id, method, std::move(params), session_id));
  if (state.broken) return failed(AutomationErrorCode::ChannelBroken);
  state.socket.text(true);
  auto error = run_operation(state, [&](auto handler) {
    state.socket.async_write(asio::buffer(text.data(), text.size()), std::move(handler));
  });
  if (error) {
    state.broken = true;
    return failed(AutomationErrorCode::ChannelBroken);
  }
  return id;
}

// The top level's "id" and "method" (the last of each, as the whole reading keeps it), read without building the
// message: a page that floods events costs a scan per event, not a document with every string it carries.
class TopLevelKeys {
 public:
  using number_integer_t = WipedJson::number_integer_t;
  using number_unsigned_t = WipedJson::number_unsigned_t;
  using number_float_t = WipedJson::number_float_t;
  using string_t = WipedJson::string_t;
  using binary_t = WipedJson::binary_t;

  bool is_object() const { return object_; }
  const std::optional<WipedJson::string_t>& method() const { return method_; }
  std::optional<std::uint64_t> id() const { return id_; }

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(number_integer_t) { return value(); }
  bool number_unsigned(number_unsigned_t number) {
    if (at_top_value() && key_ == Key::id) {
      key_ = Key::other;
      id_ = number;
      return true;
    }
    return value();
  }
  // The binary readers that sax_parse also instantiates hand a plain string here.
  template <typename Text>
  bool number_float(number_float_t, const Text&) { return value(); }
  bool string(string_t& text) {
    if (at_top_value() && key_ == Key::method) {
      key_ = Key::other;
      method_ = std::move(text);
      return true;
    }
    return value();
  }
  bool binary(binary_t&) { return value(); }
  bool start_object(std::size_t) {
    if (depth_ == 0) object_ = true;
    value();
    ++depth_;
    return true;
  }
  bool key(string_t& name) {
    if (depth_ == 1) key_ = name == "id" ? Key::id : name == "method" ? Key::method : Key::other;
    return true;
  }
  bool end_object() { return leave(); }
  bool start_array(std::size_t) {
    value();
    ++depth_;
    return true;
  }
  bool end_array() { return leave(); }
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) { return false; }

 private:
  enum class Key { other, id, method };
  bool at_top_value() const { return depth_ == 1; }
  // A value of another kind under "id" or "method" replaces an earlier one, as it would in the whole message.
  bool value() {
    if (at_top_value()) {
      if (key_ == Key::id) id_.reset();
      if (key_ == Key::method) method_.reset();
      key_ = Key::other;
    }
    return true;
  }
  bool leave() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  Key key_ = Key::other;
  bool object_ = false;
  std::optional<WipedJson::string_t> method_;
  std::optional<std::uint64_t> id_;
};

// One read: a message the call has no use for (not text, not an object, another call's response) and an event no
// row polices are left unbuilt.
struct Incoming {
  enum class Kind { skipped, unpoliced_event, event, response } kind = Kind::skipped;
  WipedJson message;
};

std::expected<Incoming, AutomationErrorCode> read_message(CdpConnection::State& state, std::uint64_t call_id) {
  state.buffer.clear();
  auto error = run_operation(state, [&](auto handler) { state.socket.async_read(state.buffer, std::move(handler)); });
  if (error) {
    // Beast fails the stream after a message over the limit as after any other read error.
    state.broken = true;
    if (error == websocket::error::message_too_big) return failed(AutomationErrorCode::MessageTooLarge);
    return failed(AutomationErrorCode::ChannelBroken);
  }
  if (!state.socket.got_text()) return Incoming{};
  auto data = state.buffer.cdata();
  const char* begin = static_cast<const char*>(data.data());
  const char* end = begin + data.size();
  TopLevelKeys keys;
  if (!WipedJson::sax_parse(begin, end, &keys)) {
    state.buffer.clear();
    return failed(AutomationErrorCode::ChannelBroken);
  }
  Incoming incoming;
  if (!keys.is_object()) {
    incoming.kind = Incoming::Kind::skipped;
  } else if (keys.method()) {
    const auto& method = *keys.method();
    incoming.kind = is_policed_event(std::string_view(method.data(), method.size())) ? Incoming::Kind::event
                                                                                      : Incoming::Kind::unpoliced_event;
  } else {
    incoming.kind = keys.id() == call_id ? Incoming::Kind::response : Incoming::Kind::skipped;
  }
  if (incoming.kind == Incoming::Kind::event || incoming.kind == Incoming::Kind::response)
    incoming.message = WipedJson::parse(begin, end, nullptr, false);
  state.buffer.clear();
  if (incoming.message.is_discarded()) return failed(AutomationErrorCode::ChannelBroken);
  return incoming;
}

std::optional<std::string_view> ascii_id(const WipedJson* value, std::size_t limit) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  const auto& text = value->get_ref<const WipedJson::string_t&>();
  if (text.size() > limit) return std::nullopt;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  return std::string_view(text.data(), text.size());
}

std::optional<std::uint16_t> parse_port(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc{} || end != digits.data() + digits.size() || value < 1 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// A result's text member that passes `is_ascii_id_128`, copied.
std::expected<std::string, AutomationErrorCode> result_id(const WipedJson& result, std::string_view key) {
  if (!result.is_object()) return failed(AutomationErrorCode::ChannelBroken);
  auto found = result.find(key);
  auto id = ascii_id(found == result.end() ? nullptr : &*found, 128);
  if (!id) return failed(AutomationErrorCode::ChannelBroken);
  return std::string(*id);
}

}  // namespace

CdpConnection::CdpConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}
CdpConnection::CdpConnection(CdpConnection&&) noexcept = default;
CdpConnection& CdpConnection::operator=(CdpConnection&&) noexcept = default;
CdpConnection::~CdpConnection() {
  if (!state_) return;
  platform::secure_clear(state_->policy.key);
  error_code ignored;
  beast::get_lowest_layer(state_->socket).socket().close(ignored);
}

const std::string& CdpConnection::session_id() const { return state_->session_id; }
const std::string& CdpConnection::target_id() const { return state_->target_id; }
bool CdpConnection::violation() const { return state_->violation; }
std::uint64_t CdpConnection::next_message_id() const { return state_->next_message_id; }

std::optional<std::string_view> is_ascii_id_128(const WipedJson* value) { return ascii_id(value, 128); }
std::optional<std::string_view> is_ascii_id_256(const WipedJson* value) { return ascii_id(value, 256); }

std::optional<DevtoolsEndpoint> parse_devtools_endpoint(std::string_view endpoint) {
  if (!endpoint.starts_with(kDevtoolsEndpointPrefix)) return std::nullopt;
  std::string_view rest = endpoint.substr(kDevtoolsEndpointPrefix.size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto port = parse_port(rest.substr(0, slash));
  if (!port) return std::nullopt;
  return DevtoolsEndpoint{*port, std::string(rest.substr(slash))};
}

CdpOutcome cdp_send(CdpConnection& connection, std::string_view method, WipedJson params,
                    std::optional<std::string_view> session_id) {
  TRY(send_command(connection.state(), method, std::move(params), session_id));
  return {};
}

namespace {

// Reads until the command's response. `latch_ends_call` false lets the response (or the transport) decide even
// after a violation is latched; the latch stays for every later call.
CdpResult call_until_response(CdpConnection& connection, std::string_view method, WipedJson params,
                              std::optional<std::string_view> session_id, bool latch_ends_call) {
  auto& state = connection.state();
  std::uint64_t id = TRY(send_command(state, method, std::move(params), session_id));
  const auto sent = state.clock.now();
  for (;;) {
    auto incoming = TRY(read_message(state, id));
    switch (incoming.kind) {
      case Incoming::Kind::response: {
        if (incoming.message.contains("error")) return failed(AutomationErrorCode::ChannelBroken);
        auto result = incoming.message.find("result");
        return result == incoming.message.end() ? WipedJson(nullptr) : std::move(*result);
      }
      case Incoming::Kind::event:
        TRY(police_event(connection, incoming.message));
        [[fallthrough]];
      case Incoming::Kind::unpoliced_event:
        if (latch_ends_call && state.violation) return failed(AutomationErrorCode::PolicyViolation);
        break;
      case Incoming::Kind::skipped:
        break;
    }
    // A steady flow of events would otherwise keep the call reading for ever. The stream stays usable: the late
    // response is skipped by its id in a later call.
    if (state.clock.now() - sent >= kDevtoolsOperationLimit) return failed(AutomationErrorCode::ChannelBroken);
  }
}

}  // namespace

CdpResult cdp_call(CdpConnection& connection, std::string_view method, WipedJson params,
                   std::optional<std::string_view> session_id) {
  return call_until_response(connection, method, std::move(params), session_id, true);
}

CdpOutcome close_browser(CdpConnection& connection) {
  TRY(call_until_response(connection, "Browser.close", WipedJson::object(), std::nullopt, false));
  return {};
}

CdpResult cdp_call_in_session(CdpConnection& connection, std::string_view method, WipedJson params) {
  std::string_view session = connection.session_id();
  return cdp_call(connection, method, std::move(params), session);
}

CdpOutcome navigate_to(CdpConnection& connection, std::string_view url) {
  auto& state = connection.state();
  if (!is_navigation_allowed(state.settings, state.policy, url)) return failed(AutomationErrorCode::PolicyViolation);
  auto result = TRY(cdp_call_in_session(connection, "Page.navigate", WipedJson{{"url", WipedJson::string_t(url)}}));
  if (result.is_object()) {
    auto error_text = result.find("errorText");
    if (error_text != result.end() && error_text->is_string()) return failed(AutomationErrorCode::PolicyViolation);
  }
  return {};
}

std::expected<CdpConnection, AutomationErrorCode> connect_devtools(std::string_view endpoint,
                                                                   const context::ServiceSettings& settings,
                                                                   MeetingProvider provider, std::string_view meeting_url,
                                                                   platform::Clock& clock) {
  auto policy = parse_meeting_identity(settings, provider, meeting_url);
  if (!policy) return failed(AutomationErrorCode::InvalidMeetingUrl);
  auto parsed = parse_devtools_endpoint(endpoint);
  if (!parsed) return failed(AutomationErrorCode::ChannelBroken);

  auto state = std::make_unique<CdpConnection::State>(clock);
  state->settings = settings;
  state->policy = std::move(*policy);
  state->socket.read_message_max(kMaxDevtoolsMessageBytes);
  CdpConnection connection(std::move(state));
  auto& live = connection.state();

  asio::ip::tcp::endpoint peer(asio::ip::address_v4::loopback(), parsed->port);
  if (run_operation(live, [&](auto handler) { beast::get_lowest_layer(live.socket).async_connect(peer, std::move(handler)); }))
    return failed(AutomationErrorCode::ChannelBroken);
  // The client masks a message in pieces of its write buffer: with Nagle's algorithm the last piece of a script
  // waited for the browser's delayed acknowledgement, 40 ms on every evaluation.
  error_code no_delay;
  beast::get_lowest_layer(live.socket).socket().set_option(asio::ip::tcp::no_delay(true), no_delay);
  if (no_delay) return failed(AutomationErrorCode::ChannelBroken);
  // No Origin header: the browser refuses a handshake that carries one.
  std::string host = "127.0.0.1:" + std::to_string(parsed->port);
  if (run_operation(live, [&](auto handler) { live.socket.async_handshake(host, parsed->target, std::move(handler)); }))
    return failed(AutomationErrorCode::ChannelBroken);

  auto created = TRY(cdp_call(connection, "Target.createTarget", WipedJson{{"url", "about:blank"}}));
  live.target_id = TRY(result_id(created, "targetId"));
  auto attached = TRY(cdp_call(connection, "Target.attachToTarget",
                               WipedJson{{"targetId", WipedJson::string_t(live.target_id)}, {"flatten", true}}));
  live.session_id = TRY(result_id(attached, "sessionId"));
  TRY(cdp_call_in_session(connection, "Page.enable", WipedJson::object()));
  // No Runtime.enable: the page scripts' context comes from Page.createIsolatedWorld's result, and nothing here
  // reads a Runtime event. Enabling it would send one Runtime.consoleAPICalled per console message of the page, and
  // a page that logs thousands a second buries every reply behind them, past the call's limit.
  WipedJson pattern = {{"urlPattern", "*"}, {"resourceType", "Document"}, {"requestStage", "Request"}};
  TRY(cdp_call_in_session(connection, "Fetch.enable", WipedJson{{"patterns", WipedJson::array({std::move(pattern)})}}));
  TRY(cdp_call(connection, "Target.setDiscoverTargets", WipedJson{{"discover", true}}));
  TRY(cdp_call(connection, "Browser.setDownloadBehavior", WipedJson{{"behavior", "deny"}, {"eventsEnabled", true}}));
  return connection;
}

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation
