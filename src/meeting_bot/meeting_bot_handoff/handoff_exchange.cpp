#include "meeting_bot/meeting_bot_handoff/handoff_exchange.hpp"

#include <algorithm>
#include <charconv>
#include <memory>
#include <vector>

#include "meeting_bot/meeting_url_rules.hpp"
#include "platform/secret.hpp"
#include "platform/sha256.hpp"
#include "platform/text.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kAcceptedBody = R"({"schemaVersion":1,"accepted":true})";
constexpr std::string_view kRefusedBody = R"({"accepted":false})";
constexpr std::string_view kBearer = "Bearer ";

// The request buffer, allocated once at its largest and wiped before it is released on every path.
class RequestBuffer {
 public:
  RequestBuffer() : bytes_(std::make_unique<char[]>(kHandoffBufferBytes)) {}
  RequestBuffer(const RequestBuffer&) = delete;
  RequestBuffer& operator=(const RequestBuffer&) = delete;
  ~RequestBuffer() { platform::secure_zero(bytes_.get(), kHandoffBufferBytes); }

  std::string_view held() const { return {bytes_.get(), size_}; }
  std::size_t size() const { return size_; }
  std::span<char> free_piece() {
    return {bytes_.get() + size_, std::min(kHandoffReadPiece, kHandoffBufferBytes - size_)};
  }
  void grow(std::size_t bytes) { size_ += bytes; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_ = 0;
};

// The exchange's clock: 750 ms from its start, and each read waiting for at most 150 ms of what is left.
class ExchangeDeadline {
 public:
  explicit ExchangeDeadline(const HandoffNow& now) : now_(now), deadline_(now() + kHandoffExchangeLimit) {}
  bool passed() const { return now_() > deadline_; }
  // The instant by which a read that begins now has waited its time.
  HandoffInstant read_end() const { return std::min(now_() + kHandoffIoTimeout, deadline_); }
  // The wait left until `end` in whole milliseconds, rounded up; zero once it has come.
  std::chrono::milliseconds left_until(HandoffInstant end) const {
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(end - now_()), 0ms);
  }

 private:
  const HandoffNow& now_;
  HandoffInstant deadline_;
};

// One read into the buffer; false means give up. A socket's receive timeout can end its wait a few milliseconds
// early on a loaded machine (seen at 2 ms before 750 ms), which would cut a client before its 150 ms or its 750 ms
// were up: a read that times out early waits out the rest of its time.
bool read_more(HandoffConnection& connection, RequestBuffer& buffer, const ExchangeDeadline& deadline) {
  if (deadline.passed()) return false;
  const auto end = deadline.read_end();
  for (;;) {
    auto got = connection.read(buffer.free_piece(), deadline.left_until(end));
    if (got.kind == HandoffReadKind::data && got.bytes > 0) {
      buffer.grow(std::min(got.bytes, buffer.free_piece().size()));
      return true;
    }
    if (got.kind != HandoffReadKind::timed_out || deadline.left_until(end) == 0ms) return false;
  }
}

struct Header {
  std::string name;  // lower case; names are not secret, values stay views into the wiped buffer
  std::string_view value;
};

// The request head read the way the endpoint must read it. Boost.Beast's parser takes what this endpoint refuses
// (HTTP/1.0, obs-text and tabs in values, repeated headers folded into lists) and orders its faults differently,
// while each fault here has its own status in a fixed order; so the few rules are written out.
struct Head {
  std::string_view method;
  std::vector<Header> headers;

  std::optional<std::string_view> header(std::string_view name) const {
    for (const auto& header : headers) {
      if (header.name == name) return header.value;
    }
    return std::nullopt;
  }
};

bool is_header_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

bool has_control_byte(std::string_view value) {
  return std::ranges::any_of(value, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// Nothing, or the status of the first fault: 400 for the request line, 405 for the method, 400 for a header.
std::expected<Head, int> read_head(std::string_view head) {
  if (!platform::is_valid_utf8(head)) return std::unexpected(400);
  auto line_end = head.find("\r\n");
  auto request_line = head.substr(0, line_end);
  auto first_space = request_line.find(' ');
  auto second_space = first_space == std::string_view::npos ? first_space : request_line.find(' ', first_space + 1);
  if (second_space == std::string_view::npos || request_line.find(' ', second_space + 1) != std::string_view::npos) {
    return std::unexpected(400);
  }
  auto target = request_line.substr(first_space + 1, second_space - first_space - 1);
  auto version = request_line.substr(second_space + 1);
  if (target != kHandoffPath || version != "HTTP/1.1") return std::unexpected(400);
  Head parsed;
  parsed.method = request_line.substr(0, first_space);
  if (parsed.method != "POST" && parsed.method != "OPTIONS") return std::unexpected(405);

  // The lines between the request line and the blank line that ends the head.
  auto rest = head.substr(line_end + 2, head.size() - line_end - 4);
  while (!rest.empty()) {
    auto end = rest.find("\r\n");
    auto line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
    if (line.empty()) continue;
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return std::unexpected(400);
    auto name = line.substr(0, colon);
    auto value = line.substr(colon + 1);
    if (!is_header_name(name) || has_control_byte(value)) return std::unexpected(400);
    auto lower = platform::ascii_lowercase(name);
    if (parsed.header(lower)) return std::unexpected(400);
    parsed.headers.push_back({std::move(lower), platform::trim_ascii_space(value)});
  }
  return parsed;
}

// Content-Length: the value, or the status of its fault.
std::expected<std::size_t, int> content_length(const Head& head) {
  auto value = head.header("content-length");
  if (!value) {
    if (head.method == "POST") return std::unexpected(400);
    return 0;
  }
  if (value->empty() || !std::ranges::all_of(*value, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::unexpected(400);
  }
  std::uint64_t length = 0;
  auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
  if (error != std::errc() || length > kHandoffBodyLimit) return std::unexpected(413);
  if (head.method == "OPTIONS" && length != 0) return std::unexpected(403);
  return static_cast<std::size_t>(length);
}

// The checks of the head through the content type: nothing, or the status to answer without CORS lines.
std::expected<std::size_t, int> check_head(const Head& head, const context::ServiceSettings& settings) {
  if (head.header("host") != kHandoffHost) return std::unexpected(403);
  auto origin = head.header("origin");
  if (!origin || !is_allowed_handoff_origin(settings, *origin)) return std::unexpected(403);
  if (head.header("transfer-encoding")) return std::unexpected(400);
  auto length = content_length(head);
  if (!length) return length;
  if (head.method == "OPTIONS") {
    if (head.header("access-control-request-method") != "POST") return std::unexpected(403);
    auto requested = head.header("access-control-request-headers");
    if (requested && !are_allowed_preflight_headers(*requested)) return std::unexpected(403);
  } else if (head.header("content-type") != "application/json") {
    return std::unexpected(415);
  }
  return length;
}

}  // namespace

std::string hex_lower(std::span<const std::byte> bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (auto byte : bytes) {
    auto value = std::to_integer<unsigned>(byte);
    text.push_back(kDigits[value >> 4]);
    text.push_back(kDigits[value & 0xF]);
  }
  return text;
}

bool is_uuid_text(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? text[i] != '-' : !platform::is_ascii_hex_digit(text[i])) return false;
  }
  return true;
}

bool is_allowed_handoff_origin(const context::ServiceSettings& settings, std::string_view origin) {
  return (settings.web_site_origin && *settings.web_site_origin == origin) ||
         (settings.cloud_web_origin && *settings.cloud_web_origin == origin);
}

bool are_allowed_preflight_headers(std::string_view value) {
  for (;;) {
    auto comma = value.find(',');
    auto item = platform::trim_ascii_space(value.substr(0, comma));
    if (!platform::equals_ignoring_ascii_case(item, "authorization") &&
        !platform::equals_ignoring_ascii_case(item, "content-type")) {
      return false;
    }
    if (comma == std::string_view::npos) return true;
    value.remove_prefix(comma + 1);
  }
}

int accept_handoff_post(HandoffRecord& record, const context::ServiceSettings& settings,
                        std::string_view authorization, std::string_view body, HandoffInstant now) {
  if (!record.is_open()) return 410;
  if (record.has_expired(now)) {
    record.reset();
    return 410;
  }
  std::string_view token(record.token->data(), record.token->size());
  if (authorization.size() < kBearer.size() || !authorization.starts_with(kBearer) ||
      !platform::constant_time_equal(authorization.substr(kBearer.size()), token)) {
    return 401;
  }
  HandoffRequest request;
  if (!read_handoff_request(body, request)) return 400;
  if (request.schema_version != 1 || !is_uuid_text(request.request_id)) return 422;
  if (!is_meeting_url_for_service(settings, request.service, request.meeting_url)) return 422;
  platform::Sha256 sha;
  sha.update(body);
  auto digest = sha.finish_hex();
  if (record.accepted) return digest == record.accepted_digest ? 200 : 409;
  record.accepted = true;
  record.accepted_digest = std::move(digest);
  record.drop_pending();
  record.pending.emplace();
  record.pending->meeting_url = std::move(request.meeting_url);
  record.pending->service = request.service;
  return 202;
}

std::string handoff_response(int status, std::optional<std::string_view> allowed_origin) {
  std::string_view body = status == 200 || status == 202 ? kAcceptedBody : status == 204 ? "" : kRefusedBody;
  std::string text = "HTTP/1.1 " + std::to_string(status) + " Response\r\n";
  text += "Connection: close\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n"
          "X-Content-Type-Options: nosniff\r\n";
  if (allowed_origin) {
    text += "Access-Control-Allow-Origin: ";
    text += *allowed_origin;
    text += "\r\nVary: Origin\r\nAccess-Control-Allow-Methods: POST\r\n"
            "Access-Control-Allow-Headers: Authorization, Content-Type\r\n"
            "Access-Control-Allow-Private-Network: true\r\n";
  }
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  text += body;
  return text;
}

void write_handoff_response(HandoffConnection& connection, int status, std::optional<std::string_view> allowed_origin) {
  connection.write(handoff_response(status, allowed_origin));
}

void handle_handoff_connection(HandoffConnection& connection, HandoffShared& shared,
                               const context::ServiceSettings& settings, const HandoffNow& now) {
  ExchangeDeadline deadline(now);
  RequestBuffer buffer;
  std::size_t head_size = 0;
  for (;;) {
    // The blank line may straddle two reads: search again from three bytes before the new ones.
    auto searched_from = buffer.size() < 3 ? 0 : buffer.size() - 3;
    if (buffer.size() >= kHandoffHeadLimit) return;
    if (!read_more(connection, buffer, deadline)) return;
    auto blank = buffer.held().find("\r\n\r\n", searched_from);
    if (blank != std::string_view::npos) {
      head_size = blank + 4;
      break;
    }
  }
  if (head_size > kHandoffHeadLimit) return;

  auto head = read_head(buffer.held().substr(0, head_size));
  if (!head) return write_handoff_response(connection, head.error(), std::nullopt);
  auto length = check_head(*head, settings);
  if (!length) return write_handoff_response(connection, length.error(), std::nullopt);
  std::string_view origin = *head->header("origin");

  auto wanted = head_size + *length;
  while (buffer.size() < wanted) {
    if (!read_more(connection, buffer, deadline)) return;
  }
  // Bytes past the declared body (a pipelined request, a wrong length) refuse the request.
  if (buffer.size() > wanted) return write_handoff_response(connection, 400, origin);
  if (head->method == "OPTIONS") return write_handoff_response(connection, 204, origin);

  auto authorization = head->header("authorization").value_or("");
  int status = 0;
  {
    std::lock_guard lock(shared.lock);
    status = accept_handoff_post(shared.record, settings, authorization, buffer.held().substr(head_size), now());
  }
  write_handoff_response(connection, status, origin);
}

}  // namespace vornai_vizez_desktop::meeting_bot
