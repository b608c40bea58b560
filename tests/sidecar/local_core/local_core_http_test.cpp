/*
 * Tests the small HTTP client that asks the local core, first its parser on plain strings and then
 * whole exchanges with a scripted server on a loopback port. The server plays a list of steps,
 * each some bytes and an optional pause, while the client gets short time limits. A failure is
 * Retryable where nothing listens or no byte comes in time, and Fatal where a reply is broken, cut
 * short or too long, or the connection closes without one.
 */
#include "sidecar/local_core/local_core_http.hpp"

#include <gtest/gtest.h>

#include "support/scripted_server.hpp"

namespace vornai_vizez_desktop::sidecar {
namespace {

using namespace std::chrono_literals;
using test_support::ScriptedServer;

TEST(ParseLocalCoreResponse, ReadsTheStatusTheLastContentTypeAndTheWholeBody) {
  struct Case {
    std::string name;
    std::string reply;
    bool ok;
    std::uint16_t status;
    std::optional<std::string> content_type;
    std::string body;
  };
  // The body is whatever follows the first blank line, and chunked coding is not undone. Refused
  // cases carry 0 and empty values that are not looked at, because the loop leaves them after
  // checking the error.
  const std::vector<Case> cases = {
      {"plain", "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html>", true, 200, "text/html", "<html>"},
      {"no reason phrase", "HTTP/1.1 200\r\n\r\n", true, 200, std::nullopt, ""},
      {"plus sign and extra blanks", "HTTP/1.1   +503  Service Unavailable\r\n\r\nx", true, 503, std::nullopt, "x"},
      {"later content type wins, name in capitals", "HTTP/1.1 200 OK\r\nCONTENT-TYPE: a\r\ncontent-type:  b \r\n\r\n",
       true, 200, "b", ""},
      {"chunked body kept as it is", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", true,
       200, std::nullopt, "5\r\nhello\r\n0\r\n\r\n"},
      {"HTTP/1.0", "HTTP/1.0 200 OK\r\n\r\n", false, 0, std::nullopt, ""},
      {"status beyond 16 bits", "HTTP/1.1 65536 OK\r\n\r\n", false, 0, std::nullopt, ""},
      {"status not a number", "HTTP/1.1 2x0 OK\r\n\r\n", false, 0, std::nullopt, ""},
      {"header line without colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", false, 0, std::nullopt, ""},
      {"head not UTF-8", "HTTP/1.1 200 OK\r\nX: \xC0\xAF\r\n\r\n", false, 0, std::nullopt, ""},
      {"no end of head", "HTTP/1.1 200 OK\r\n", false, 0, std::nullopt, ""},
      {"empty", "", false, 0, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_local_core_response(c.reply);
    ASSERT_EQ(parsed.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(parsed.error(), LocalCoreFailure::Fatal);
      continue;
    }
    EXPECT_EQ(parsed->status, c.status);
    EXPECT_EQ(parsed->content_type, c.content_type);
    EXPECT_EQ(parsed->body.view(), c.body);
  }
}

TEST(LocalCoreGet, SortsFailuresIntoRetryableAndFatal) {
  // The scripted stalls last 600 ms, twice these limits, so the client gives up before the server
  // goes on. With no byte received that is Retryable; after HTTP/1.1 200 it is Fatal.
  const platform::LoopbackTimeouts quick{300ms, 300ms, 300ms};
  const std::string ok_head = "HTTP/1.1 200 OK\r\ncontent-type: text/plain\r\n\r\n";
  struct Case {
    std::string name;
    std::vector<ScriptedServer::Step> steps;
    bool accept;
    std::optional<LocalCoreFailure> failure;
  };
  // The size limit counts head and body together: the filler is the limit minus the head length,
  // so one more x tips the reply over.
  const std::vector<Case> cases = {
      {"whole reply", {{ok_head + "body"}}, true, std::nullopt},
      {"silent peer", {{"", 600ms}}, true, LocalCoreFailure::Retryable},
      {"connection never accepted", {}, false, LocalCoreFailure::Retryable},
      {"half a reply, then a stall", {{"HTTP/1.1 200", 600ms}}, true, LocalCoreFailure::Fatal},
      {"closed at once", {}, true, LocalCoreFailure::Fatal},
      {"exactly the limit", {{ok_head + std::string(kLocalCoreReplyLimit - ok_head.size(), 'x')}}, true, std::nullopt},
      {"one byte past the limit", {{ok_head + std::string(kLocalCoreReplyLimit + 1 - ok_head.size(), 'x')}}, true,
       LocalCoreFailure::Fatal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.steps, c.accept);
    auto reply = local_core_get_at(server.port(), "/", std::nullopt, quick);
    if (!c.failure) {
      ASSERT_TRUE(reply.has_value());
      EXPECT_EQ(reply->status, 200);
    } else {
      ASSERT_FALSE(reply.has_value());
      EXPECT_EQ(reply.error(), *c.failure);
    }
  }
}

TEST(LocalCoreGet, NothingListeningIsRetryable) {
  // Leaving the block destroys the server, so the port was real a moment ago but has nobody behind
  // it.
  std::uint16_t port;
  {
    ScriptedServer closed({}, false);
    port = closed.port();
  }
  auto reply = local_core_get_at(port, "/", std::nullopt, {300ms, 300ms, 300ms});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), LocalCoreFailure::Retryable);
}

TEST(LocalCoreGet, SendsExactlyTheRequestLines) {
  const std::string token(43, 'T');
  struct Case {
    std::string path;
    std::optional<std::string> token;
    std::string expected;
  };
  // The request is compared as a whole, so header order, letter case and the blank line count, and
  // without a token the session header must be missing entirely.
  for (const auto& c : std::vector<Case>{
           {"/api/v1/health", token, "GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n"
                                     "x-vornai-session: " + token + "\r\n\r\n"},
           {"/", std::nullopt, "GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n"},
       }) {
    ScriptedServer server({{"HTTP/1.1 200 OK\r\n\r\n"}});
    ASSERT_TRUE(local_core_get_at(server.port(), c.path, c.token, {1s, 1s, 1s}));
    auto expected = c.expected;
    // The port is known once the server runs, so the expected text holds a placeholder of 6
    // characters until now.
    expected.replace(expected.find("{port}"), 6, std::to_string(server.port()));
    // The server thread has finished reading once the reply was received and the connection closed.
    EXPECT_EQ(server.request(), expected);
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::sidecar

namespace vornai_vizez_desktop::sidecar {
namespace {

TEST(LocalCoreGet, APeerThatTricklesIsCutOffAtTheOverallLimit) {
  using namespace std::chrono_literals;
  std::vector<test_support::ScriptedServer::Step> trickle;
  // One byte per step: the 19 bytes of this head with 100 ms each take about 1.9 s. No single
  // pause comes near the 1 s limits, so the overall limit is what ends the exchange early.
  for (char c : std::string("HTTP/1.1 200 OK\r\n\r\n")) trickle.push_back({std::string(1, c), 100ms});
  struct Case {
    std::chrono::milliseconds overall;
    bool answered;
  };
  for (const auto& c : std::vector<Case>{{500ms, false}, {10s, true}}) {
    test_support::ScriptedServer server(trickle);
    auto started = std::chrono::steady_clock::now();
    auto reply = local_core_get_at(server.port(), "/", std::nullopt, {1s, 1s, 1s, c.overall});
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(reply.has_value(), c.answered);
    if (!c.answered) {
      EXPECT_EQ(reply.error(), LocalCoreFailure::Fatal);
      // Less than the 1.9 s of the whole trickle, which shows that the client did not wait for its
      // end.
      EXPECT_LT(took, 1500ms);
    }
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::sidecar
