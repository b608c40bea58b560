/*
 * Builds one GET request, sends it over a loopback connection and turns the raw reply into a
 * status, a content type and a body. Faults are sorted into those worth another attempt and those
 * that end the start, which is what the readiness run acts on. Request and reply are held in
 * SecretString objects, since the one can carry the session token and the other reply data.
 */
#include "sidecar/local_core/local_core_http.hpp"

#include <charconv>
#include <vector>

#include "platform/text.hpp"

namespace vornai_vizez_desktop::sidecar {
namespace {

using platform::is_ascii_space;

// std::from_chars takes no plus sign, so one is dropped first: "+200" gives 200. "200x" fails
// because parsing stops before the end, and "70000" because it does not fit 16 bits.
std::optional<std::uint16_t> read_status(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  std::uint16_t status = 0;
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), status);
  if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return status;
}

// The results are views into `line`, so they must not outlive the reply text.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> result;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_ascii_space(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_ascii_space(line[i])) ++i;
    // Trailing spaces leave `start` at the end of the line; without this test they would add an
    // empty word.
    if (i > start) result.push_back(line.substr(start, i - start));
  }
  return result;
}

}  // namespace

std::expected<LocalCoreResponse, LocalCoreFailure> parse_local_core_response(std::string_view reply) {
  auto fatal = std::unexpected(LocalCoreFailure::Fatal);
  auto separator = reply.find("\r\n\r\n");
  if (separator == std::string_view::npos) return fatal;
  auto head = reply.substr(0, separator);
  // The UTF-8 rule covers the head alone; the body may hold arbitrary bytes.
  if (!platform::is_valid_utf8(head)) return fatal;

  LocalCoreResponse response;
  bool first = true;
  std::size_t start = 0;
  // "<=" matters for an empty head: a reply of just CR LF CR LF still enters the loop, has no
  // status line and is fatal. With "<" it would come back as a response with status 0.
  while (start <= head.size()) {
    auto end = head.find("\r\n", start);
    auto line = head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (first) {
      auto parts = words(line);
      // The reason phrase is optional: "HTTP/1.1 200" has the two words needed.
      if (parts.size() < 2 || parts[0] != "HTTP/1.1") return fatal;
      auto status = read_status(parts[1]);
      if (!status) return fatal;
      response.status = *status;
      first = false;
    } else {
      auto colon = line.find(':');
      if (colon == std::string_view::npos) return fatal;
      if (platform::equals_ignoring_ascii_case(platform::trim_ascii_space(line.substr(0, colon)), "content-type")) {
        response.content_type = std::string(platform::trim_ascii_space(line.substr(colon + 1)));
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 2;
  }
  response.body = platform::SecretString(std::string(reply.substr(separator + 4)));
  return response;
}

std::expected<LocalCoreResponse, LocalCoreFailure> local_core_get_at(std::uint16_t port, std::string_view path,
                                                                     std::optional<std::string_view> token,
                                                                     const platform::LoopbackTimeouts& timeouts) {
  // Built in one buffer of its final size: the temporaries of a concatenation would leave copies of the token
  // in freed memory, where no wipe reaches them.
  const std::string port_text = std::to_string(port);
  std::string request;
  // The fixed text takes 58 bytes with a token and 54 without, so 64 leaves room and no append has
  // to reallocate. Longer fixed text needs a larger number here.
  request.reserve(64 + path.size() + port_text.size() + (token ? kSessionHeader.size() + token->size() : 0));
  for (std::string_view part : {std::string_view("GET "), path, std::string_view(" HTTP/1.1\r\nHost: 127.0.0.1:"),
                                std::string_view(port_text), std::string_view("\r\nConnection: close\r\n")}) {
    request.append(part);
  }
  if (token) {
    for (std::string_view part : {kSessionHeader, std::string_view(": "), *token, std::string_view("\r\n")}) {
      request.append(part);
    }
  }
  request.append("\r\n");
  platform::SecretString wiped_request(std::move(request));

  std::string reply;
  // One byte more than the limit is requested so that a reply of exactly 65,536 bytes, which is
  // accepted, can be told from a longer one, which is fatal.
  auto exchanged = platform::loopback_exchange(port, wiped_request.view(), reply, kLocalCoreReplyLimit + 1, timeouts);
  // Wrapped before the result is looked at, so a partial reply of a failed exchange is covered
  // too.
  platform::SecretString wiped_reply(std::move(reply));
  if (!exchanged) {
    switch (exchanged.error()) {
      case platform::LoopbackFault::ConnectFailed:
      case platform::LoopbackFault::ReadTimedOutEarly: return std::unexpected(LocalCoreFailure::Retryable);
      default: return std::unexpected(LocalCoreFailure::Fatal);
    }
  }
  if (wiped_reply.view().size() > kLocalCoreReplyLimit) return std::unexpected(LocalCoreFailure::Fatal);
  return parse_local_core_response(wiped_reply.view());
}

std::expected<LocalCoreResponse, LocalCoreFailure> local_core_get(std::string_view path,
                                                                  std::optional<std::string_view> token,
                                                                  std::chrono::milliseconds overall) {
  platform::LoopbackTimeouts timeouts;
  timeouts.overall = overall;
  return local_core_get_at(kLocalCorePort, path, token, timeouts);
}

}  // namespace vornai_vizez_desktop::sidecar
