/*
 * Feeds scripted connections through the handoff exchange and checks the answer, the waits it asks
 * for and what remains in the shared record. One manual clock serves both the peer and the
 * exchange, so a step's delay uses up the exchange's own time and the limits are tested without
 * real waiting. open_record prepares an open handoff, run plays the steps, and outcome reduces the
 * answer to a status and a CORS flag. Tests that keep one record depend on the order of their
 * requests, while the tables of faults and stalls give each case a new one.
 */
#include "meeting_bot/meeting_bot_handoff/handoff_exchange.hpp"

#include <gtest/gtest.h>

#include "meeting_bot/meeting_bot_handoff/handoff_world.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

using namespace testing;

// Carries no line break; the request builders add it. The target has to match exactly, as the
// query case in the table below shows.
constexpr std::string_view kPostLine = "POST /v1/meeting-bot/handoff HTTP/1.1";
constexpr std::string_view kOptionsLine = "OPTIONS /v1/meeting-bot/handoff HTTP/1.1";

// Opens the record directly, without a listener. The reset comes first so that no draft or
// accepted mark from an earlier exchange survives, which lets a test reopen the same record. The
// deadline counts from the clock's current time, so a clock that has already moved still gives a
// full lifetime. expires_at_ms is an arbitrary 1; the expiry test moves the clock against the
// deadline.
void open_record(HandoffShared& shared, platform::Clock& clock) {
  shared.record.reset();
  shared.record.token.emplace();
  std::copy(kToken.begin(), kToken.end(), shared.record.token->begin());
  shared.record.deadline = clock.now() + kHandoffLifetime;
  shared.record.expires_at_ms = 1;
}

struct Exchange {
  std::string written;
  int reads = 0;
};

// Plays one connection from start to end and returns what was written. The peer and the exchange
// must share the clock, or the delays in the steps would not count against the exchange's limits.
// The check for at most one write covers each test that goes through here.
Exchange run(HandoffShared& shared, platform::ManualClock& clock, std::deque<PeerStep> steps) {
  ScriptedPeer peer(clock, std::move(steps));
  handle_handoff_connection(peer, shared, handoff_settings(), [&clock] { return clock.now(); });
  EXPECT_LE(peer.writes, 1);
  return {peer.written, peer.reads};
}

// "HTTP/1.1 <status>" and whether the CORS block came with it; 0 for a close without an answer.
std::pair<int, bool> outcome(const std::string& written) {
  if (written.empty()) return {0, false};
  // Looks for the header's name only; its value is checked byte for byte in the next test.
  return {std::stoi(written.substr(9, 3)), written.find("Access-Control-Allow-Origin") != std::string::npos};
}

// Uses the web origin, while the posts come from the app origin, so between them both allowed
// origins are exercised. The extra lines follow Host and Origin, and the last line break forms the
// blank line that ends the head.
std::string options(std::initializer_list<std::string_view> extra) {
  std::vector<std::string_view> lines = {"Host: 127.0.0.1:18765", "Origin: https://web.vornai.localhost"};
  lines.insert(lines.end(), extra.begin(), extra.end());
  std::string text(kOptionsLine);
  text += "\r\n";
  for (auto line : lines) text += std::string(line) + "\r\n";
  return text + "\r\n";
}

TEST(HandoffExchange, AnswersByteForByte) {
  platform::ManualClock clock;
  HandoffShared shared;
  open_record(shared, clock);
  // The allowed origin in the answer repeats the one the request came from: the app origin here
  // and the web origin in the preflight below. The content length is the exact body size, 35
  // bytes.
  auto accepted = run(shared, clock, {send(post(kValidBody))});
  EXPECT_EQ(accepted.written,
            "HTTP/1.1 202 Response\r\n"
            "Connection: close\r\n"
            "Content-Type: application/json\r\n"
            "Cache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "Access-Control-Allow-Origin: https://app.vornai.localhost\r\n"
            "Vary: Origin\r\n"
            "Access-Control-Allow-Methods: POST\r\n"
            "Access-Control-Allow-Headers: Authorization, Content-Type\r\n"
            "Access-Control-Allow-Private-Network: true\r\n"
            "Content-Length: 35\r\n"
            "\r\n"
            R"({"schemaVersion":1,"accepted":true})");
  // Refused for its host before an origin has been approved, so the answer leaves out the whole
  // CORS block.
  auto wrong_host = run(shared, clock, {send(head(kPostLine, {"Host: localhost:18765"}))});
  EXPECT_EQ(wrong_host.written,
            "HTTP/1.1 403 Response\r\n"
            "Connection: close\r\n"
            "Content-Type: application/json\r\n"
            "Cache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "Content-Length: 18\r\n"
            "\r\n"
            R"({"accepted":false})");
  // Runs against a record that already holds an accepted draft, which a preflight neither needs
  // nor touches. The answer has no body but still states a length of 0.
  auto preflight = run(shared, clock, {send(options({"Access-Control-Request-Method: POST"}))});
  EXPECT_EQ(preflight.written,
            "HTTP/1.1 204 Response\r\n"
            "Connection: close\r\n"
            "Content-Type: application/json\r\n"
            "Cache-Control: no-store\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "Access-Control-Allow-Origin: https://web.vornai.localhost\r\n"
            "Vary: Origin\r\n"
            "Access-Control-Allow-Methods: POST\r\n"
            "Access-Control-Allow-Headers: Authorization, Content-Type\r\n"
            "Access-Control-Allow-Private-Network: true\r\n"
            "Content-Length: 0\r\n"
            "\r\n");
}

// Replaces only the first match. The text to replace must occur in the body: otherwise find
// returns npos and replace throws, so a mistyped case fails instead of testing the unchanged body.
// Passing a body as the third argument combines two changes, as in the case with a service object
// and schema 2.
std::string body_with(std::string_view from, std::string_view to, std::string body = std::string(kValidBody)) {
  body.replace(body.find(from), from.size(), to);
  return body;
}

// The valid body with its service written as `value`.
std::string service_as(std::string_view value) {
  // The quotes are part of what is replaced, so the value is raw JSON: a string would need its own
  // quotes, while {"zoom":null} goes in as an object.
  return body_with("\"google_meet\"", value);
}

// The order of the checks is part of the contract, since a request with several faults gets the
// status of the first one found.
TEST(HandoffExchange, GivesEachFaultItsStatusInOrder) {
  struct Case {
    std::string name;
    std::string request;
    int status;
    // Faults in the request line, headers, host, origin, length or type come without the CORS
    // block, so a browser hides those answers from the page. Faults found later, such as a wrong
    // token or an unreadable draft, come with it.
    bool cors;
  };
  const std::string host = "Host: 127.0.0.1:18765";
  const std::string origin = "Origin: https://app.vornai.localhost";
  const std::string json = "Content-Type: application/json";
  // Changed at each end to show that the comparison covers the whole token. The new characters
  // must differ from the token's own at those places, or the cases would send a valid token.
  std::string token_changed_first(kToken), token_changed_last(kToken);
  token_changed_first[0] = '1';
  token_changed_last.back() = '0';
  // Some rows carry two faults to fix the order: GET /other gives 400, so the path comes before
  // the method; a broken header beats a wrong host; a length of 9000 without a type gives 413, not
  // 415; a service list with a wrong token gives 401, so the token comes before the body's shape.
  // A body that cannot be read as a draft gets 400, while one that reads well but breaks a rule
  // gets 422: schema 300 against schema 2. The id without hyphens keeps 36 characters, so its
  // length alone does not give it away.
  const std::vector<Case> cases = {
      {"other path", head("GET /other HTTP/1.1", {host, origin}), 400, false},
      {"get", head("GET /v1/meeting-bot/handoff HTTP/1.1", {host, origin}), 405, false},
      {"lower-case method", head("post /v1/meeting-bot/handoff HTTP/1.1", {host, origin}), 405, false},
      {"query", head("POST /v1/meeting-bot/handoff?a=1 HTTP/1.1", {host, origin}), 400, false},
      {"http 1.0", head("POST /v1/meeting-bot/handoff HTTP/1.0", {host, origin}), 400, false},
      {"double space", head("POST  /v1/meeting-bot/handoff HTTP/1.1", {host, origin}), 400, false},
      {"four parts", head("POST /v1/meeting-bot/handoff HTTP/1.1 x", {host, origin}), 400, false},
      {"not utf-8", head("POST /v1/meeting-bot/handoff HTTP/1.1", {host, origin, "X-A: \xff"}), 400, false},
      {"repeated header", head(kPostLine, {host, origin, "X-A: 1", "x-a: 2"}), 400, false},
      {"repeated host", head(kPostLine, {host, host, origin}), 400, false},
      {"tab in value", head(kPostLine, {host, origin, "X-A: a\tb"}), 400, false},
      {"delete in value", head(kPostLine, {host, origin, "X-A: a\x7f"}), 400, false},
      {"space in name", head(kPostLine, {"Host : 127.0.0.1:18765", origin}), 400, false},
      {"empty name", head(kPostLine, {host, origin, ": x"}), 400, false},
      {"no colon", head(kPostLine, {host, origin, "X-A"}), 400, false},
      {"header fault before host", head(kPostLine, {"Host: localhost", "X-A"}), 400, false},
      {"host localhost", head(kPostLine, {"Host: localhost:18765", origin}), 403, false},
      {"no host", head(kPostLine, {origin}), 403, false},
      {"no origin", head(kPostLine, {host}), 403, false},
      {"origin with slash", head(kPostLine, {host, "Origin: https://app.vornai.localhost/"}), 403, false},
      {"other origin", head(kPostLine, {host, "Origin: https://evil.localhost"}), 403, false},
      {"transfer encoding", head(kPostLine, {host, origin, "Transfer-Encoding: chunked", json}), 400, false},
      {"no length", head(kPostLine, {host, origin, json}), 400, false},
      {"empty length", head(kPostLine, {host, origin, "Content-Length:", json}), 400, false},
      {"signed length", head(kPostLine, {host, origin, "Content-Length: +5", json}), 400, false},
      {"length 8193", head(kPostLine, {host, origin, "Content-Length: 8193", json}), 413, false},
      {"length overflow", head(kPostLine, {host, origin, "Content-Length: 99999999999999999999999", json}), 413,
       false},
      {"length before type", head(kPostLine, {host, origin, "Content-Length: 9000"}), 413, false},
      {"charset", head(kPostLine, {host, origin, "Content-Length: 2", "Content-Type: application/json; charset=utf-8"}),
       415, false},
      {"no type", head(kPostLine, {host, origin, "Content-Length: 2"}), 415, false},
      {"length 0", post(""), 400, true},
      {"trailing bytes", post(kValidBody).append("GET"), 400, true},
      {"lower-case scheme", post(kValidBody, "bearer " + std::string(kToken)), 401, true},
      {"31 characters", post(kValidBody, "Bearer " + std::string(kToken.substr(1))), 401, true},
      {"33 characters", post(kValidBody, "Bearer " + std::string(kToken) + "0"), 401, true},
      {"first byte changed", post(kValidBody, "Bearer " + token_changed_first), 401, true},
      {"last byte changed", post(kValidBody, "Bearer " + token_changed_last), 401, true},
      {"bare token", post(kValidBody, std::string(kToken)), 401, true},
      {"no authorization",
       head(kPostLine, {host, origin, json, "Content-Length: " + std::to_string(kValidBody.size())}) +
           std::string(kValidBody),
       401, true},
      {"schema 2", post(body_with("\"schemaVersion\":1", "\"schemaVersion\":2")), 422, true},
      {"schema 300", post(body_with("\"schemaVersion\":1", "\"schemaVersion\":300")), 400, true},
      {"extra key", post(body_with("{", "{\"x\":1,")), 400, true},
      {"id without hyphens", post(body_with("0190A5E0-1234-7abc-8def-0123456789ab",
                                            "0190A5E012347abc8def0123456789abcdef")), 422, true},
      {"link of another service", post(body_with("google_meet", "zoom")), 422, true},
      {"http link", post(body_with("https://meet", "http://meet")), 422, true},
      {"unknown service", post(body_with("google_meet", "webex")), 400, true},
      {"service as an object", post(service_as(R"({"google_meet":null})")), 202, true},
      {"service as an object, token changed",
       post(service_as(R"({"google_meet":null})"), "Bearer " + token_changed_last), 401, true},
      {"service as an object, schema 2",
       post(body_with("\"schemaVersion\":1", "\"schemaVersion\":2", service_as(R"({"google_meet":null})"))), 422, true},
      {"service as an object, link of another service", post(service_as(R"({"zoom":null})")), 422, true},
      {"service object in capitals", post(service_as(R"({"Google_meet":null})")), 400, true},
      {"service object valued 1", post(service_as(R"({"google_meet":1})")), 400, true},
      {"service object with two keys", post(service_as(R"({"google_meet":null,"teams":null})")), 400, true},
      {"service object empty", post(service_as("{}")), 400, true},
      {"service as a list", post(service_as(R"(["google_meet"])")), 400, true},
      {"service as a list, token changed", post(service_as(R"(["google_meet"])"), "Bearer " + token_changed_last),
       401, true},
      {"valid", post(kValidBody), 202, true},
      {"trimmed values", post(kValidBody, "  Bearer " + std::string(kToken) + "  "), 202, true},
      {"preflight", options({"Access-Control-Request-Method: POST",
                             "Access-Control-Request-Headers: Authorization , CONTENT-TYPE"}), 204, true},
      {"preflight without header list", options({"Access-Control-Request-Method: POST"}), 204, true},
      {"preflight trailing comma", options({"Access-Control-Request-Method: POST",
                                            "Access-Control-Request-Headers: authorization,"}), 403, false},
      {"preflight empty list", options({"Access-Control-Request-Method: POST",
                                        "Access-Control-Request-Headers:"}), 403, false},
      {"preflight other header", options({"Access-Control-Request-Method: POST",
                                          "Access-Control-Request-Headers: authorization, x-other"}), 403, false},
      {"preflight method get", options({"Access-Control-Request-Method: GET"}), 403, false},
      {"preflight no method", options({}), 403, false},
      {"preflight with length", options({"Access-Control-Request-Method: POST", "Content-Length: 5"}), 403, false},
      {"preflight length 0", options({"Access-Control-Request-Method: POST", "Content-Length: 0"}), 204, true},
      {"preflight then bytes", options({"Access-Control-Request-Method: POST"}) + "x", 400, true},
  };
  for (const auto& c : cases) {
    // A new clock and record for each case, since an accepted draft left behind would turn a later
    // 202 into 200 or 409.
    platform::ManualClock clock;
    HandoffShared shared;
    open_record(shared, clock);
    auto answer = run(shared, clock, {send(c.request)});
    EXPECT_EQ(outcome(answer.written), std::make_pair(c.status, c.cors)) << c.name;
    // Only an accepted post may leave a draft; a preflight's 204 and the refusals must store
    // nothing.
    EXPECT_EQ(shared.record.pending.has_value(), c.status == 202) << c.name;
  }
}

TEST(HandoffExchange, ClosesWithoutAnswerOnLimitsAndStalls) {
  const std::string valid = post(kValidBody);
  // The head with its blank line, which is what remains once the body is cut off the end.
  const std::string valid_head = valid.substr(0, valid.size() - kValidBody.size());
  auto pieces = [](const std::string& text, std::size_t size, std::chrono::milliseconds gap) {
    std::deque<PeerStep> steps;
    // The first piece waits for the gap too, so piece n arrives at n times the gap. The last piece
    // may be shorter.
    for (std::size_t at = 0; at < text.size(); at += size) steps.push_back(send(text.substr(at, size), gap));
    return steps;
  };
  // A head of exactly 8,192 bytes through its blank line is read; one byte more is not.
  auto padded_head = [&](std::size_t total) {
    std::string padding = "X-Pad: ";
    std::string line_break = "\r\n";
    // Drops the final line break, so the padding becomes one more header before the blank line.
    std::string text = valid_head.substr(0, valid_head.size() - 2);
    // The subtraction leaves room for the header's name and the four closing bytes. With 200 bytes
    // so far and a total of 8,192, that makes 8,192 - 200 - 7 - 4 = 7,981 letters. A total below
    // the text's size plus 11 would wrap around.
    text += padding + std::string(total - text.size() - padding.size() - 4, 'a') + "\r\n\r\n";
    return text;
  };
  struct Case {
    std::string name;
    std::deque<PeerStep> steps;
    // 0 stands for a connection closed without an answer.
    int status;
  };
  std::vector<Case> cases;
  cases.push_back({"nothing for 150 ms", {silence()}, 0});
  cases.push_back({"half a head, then silence", {send(valid.substr(0, 20)), silence()}, 0});
  cases.push_back({"a head, then no body", {send(valid_head), silence()}, 0});
  // This case and the next fix the edge: bytes that arrive exactly when the 150 ms wait ends still
  // count, and one millisecond later they do not.
  cases.push_back({"a gap of 151 ms", {send(valid.substr(0, 20)), send(valid.substr(20), 151ms)}, 0});
  cases.push_back({"a gap of 150 ms", {send(valid.substr(0, 20)), send(valid.substr(20), 150ms)}, 202});
  cases.push_back({"read error", {send(valid.substr(0, 20)), read_failure()}, 0});
  cases.push_back({"end of input in the head", {send(valid.substr(0, 20)), end_of_input()}, 0});
  cases.push_back({"end of input in the body", {send(valid.substr(0, valid.size() - 1)), end_of_input()}, 0});
  // 100 ms apart, all but the last piece within 750 ms: the last lands after the exchange's deadline.
  cases.push_back({"trickled past 750 ms", pieces(valid, valid.size() / 8 + 1, 100ms), 0});
  // Dividing by 7 gives at most seven pieces, the last at 700 ms. For a request of 400 bytes that
  // is 58 bytes a piece, against 51 and eight pieces in the case above, where the last would come
  // at 800 ms.
  cases.push_back({"trickled within 750 ms", pieces(valid, valid.size() / 7 + 1, 100ms), 202});
  // Many tiny reads are fine as long as they cost no time: the limit is on waiting, not on the
  // number of reads.
  cases.push_back({"one byte at a time", pieces(valid, 1, 0ms), 202});
  // Head and body arrive together and exceed 8,192 bytes in sum, which shows that this limit
  // applies to the head alone.
  cases.push_back({"head of 8,192 bytes", {send(padded_head(8192) + std::string(kValidBody))}, 202});
  cases.push_back({"head of 8,193 bytes", {send(padded_head(8193) + std::string(kValidBody))}, 0});
  cases.push_back({"no blank line in 8,192 bytes", {send(std::string(9000, 'a'))}, 0});
  for (auto& c : cases) {
    platform::ManualClock clock;
    HandoffShared shared;
    open_record(shared, clock);
    auto answer = run(shared, clock, std::move(c.steps));
    EXPECT_EQ(outcome(answer.written).first, c.status) << c.name;
  }
}

TEST(HandoffExchange, ReadsWaitAtMostTheSmallerOf150MsAndWhatIsLeft) {
  platform::ManualClock clock;
  HandoffShared shared;
  open_record(shared, clock);
  std::deque<PeerStep> steps;
  // Each byte comes within its own 150 ms, so only the limit on the whole exchange can end this
  // one. Ten steps are more than the 750 ms allow.
  for (int i = 0; i < 10; ++i) steps.push_back(send("P", 140ms));
  ScriptedPeer peer(clock, std::move(steps));
  handle_handoff_connection(peer, shared, handoff_settings(), [&clock] { return clock.now(); });
  // Guards the index below: with fewer reads, timeouts[5] would lie outside the vector.
  ASSERT_GE(peer.timeouts.size(), 6u);
  EXPECT_EQ(peer.timeouts[0], 150ms);
  // 5 x 140 ms read: 50 ms are left for the sixth.
  EXPECT_EQ(peer.timeouts[5], 50ms);
  EXPECT_TRUE(peer.written.empty());
}

// The system's socket timeout can end a wait a few milliseconds early; the client still gets its full time.
TEST(HandoffExchange, WaitsOutAReadThatTheSystemEndsEarly) {
  const std::string valid = post(kValidBody);
  const auto first = valid.substr(0, 20);
  const auto rest = valid.substr(20);
  // Five bytes at once, then five single bytes 140 ms apart, which brings the clock to 700 ms with
  // 50 ms left.
  std::deque<PeerStep> at_749 = {send(valid.substr(0, 5))};
  for (std::size_t i = 5; i < 10; ++i) at_749.push_back(send(valid.substr(i, 1), 140ms));
  struct Case {
    std::string name;
    std::deque<PeerStep> steps;
    int status;
    std::vector<std::chrono::milliseconds> timeouts;
  };
  std::vector<Case> cases;
  // The second wait is offered 150 ms and ends after 147. The exchange must ask for the missing 3
  // ms, not give up and not start a new 150 ms; the rest then comes 1 ms into that third wait.
  cases.push_back({"bytes after 148 ms, the wait ended at 147", {send(first), early_timeout(3ms), send(rest, 1ms)}, 202,
                   {150ms, 150ms, 3ms}});
  cases.push_back({"silent for 150 ms, the wait ended at 147", {send(first), early_timeout(3ms), silence()}, 0,
                   {150ms, 150ms, 3ms}});
  // Bytes 140 ms apart up to 700 ms, a wait for the last 50 ms that ends at 746 ms, the rest at 749 ms.
  at_749.push_back(early_timeout(4ms));
  // 3 ms after the wait that ended at 746 ms, so 1 ms before the exchange's limit.
  at_749.push_back(send(valid.substr(10), 3ms));
  cases.push_back({"the rest at 749 ms, the wait ended at 746", at_749, 202, {}});
  for (auto& c : cases) {
    platform::ManualClock clock;
    HandoffShared shared;
    open_record(shared, clock);
    ScriptedPeer peer(clock, std::move(c.steps));
    handle_handoff_connection(peer, shared, handoff_settings(), [&clock] { return clock.now(); });
    EXPECT_EQ(outcome(peer.written).first, c.status) << c.name;
    // An empty list means that the case checks only the status.
    if (!c.timeouts.empty()) {
      EXPECT_EQ(peer.timeouts, c.timeouts) << c.name;
    }
  }
}

// All requests here meet the same record, so each status depends on the ones before it.
TEST(HandoffExchange, KeepsOneDraftPerHandoff) {
  platform::ManualClock clock;
  HandoffShared shared;
  open_record(shared, clock);
  // Keeps the request id and changes only the link: the same id does not make it a retry.
  const std::string other = body_with("abc-defg-hij", "xyz-abcd-efg");
  struct Step {
    std::string request;
    int status;
  };
  // The last request differs from the first by one leading space and still conflicts, so a retry
  // has to repeat the body's text exactly; equal JSON is not enough.
  const std::vector<Step> steps = {
      {post(kValidBody), 202}, {post(kValidBody), 200}, {post(other), 409}, {post(" " + std::string(kValidBody)), 409}};
  for (const auto& step : steps) EXPECT_EQ(outcome(run(shared, clock, {send(step.request)}).written).first, step.status);
  ASSERT_TRUE(shared.record.pending);
  EXPECT_EQ(std::string_view(shared.record.pending->meeting_url), "https://meet.google.com/abc-defg-hij");
  // Leaves the record as a take does, without a draft but still accepted. A different draft
  // therefore remains refused, and a repeat of the first is confirmed without being stored again.
  shared.record.drop_pending();
  EXPECT_EQ(outcome(run(shared, clock, {send(post(other))}).written).first, 409);
  EXPECT_EQ(outcome(run(shared, clock, {send(post(kValidBody))}).written).first, 200);
  EXPECT_FALSE(shared.record.pending) << "a retry after a take stores nothing new";
}

TEST(HandoffExchange, AnswersGoneOnceClosedOrExpired) {
  platform::ManualClock clock;
  HandoffShared shared;
  open_record(shared, clock);
  // The deadline itself still counts as open; one nanosecond more, as below, is too late.
  clock.advance(kHandoffLifetime);
  EXPECT_EQ(outcome(run(shared, clock, {send(post(kValidBody))}).written).first, 202) << "300 s is not yet past";
  // Reopened because the record now holds an accepted draft, and with a deadline counted from the
  // advanced clock.
  open_record(shared, clock);
  clock.advance(kHandoffLifetime + 1ns);
  EXPECT_EQ(outcome(run(shared, clock, {send(post(kValidBody))}).written), std::make_pair(410, true));
  EXPECT_FALSE(shared.record.is_open()) << "the expired record is reset";
  // The request before this one reset the record, so this one meets a closed handoff instead of an
  // expired one and must get the same answer.
  EXPECT_EQ(outcome(run(shared, clock, {send(post(kValidBody))}).written), std::make_pair(410, true));
  // Closed comes before the token check.
  EXPECT_EQ(outcome(run(shared, clock, {send(post(kValidBody, "Bearer x"))}).written).first, 410);
}

TEST(HandoffChecks, SupportingRules) {
  // The explicit length keeps the leading zero byte and leaves out the literal's terminator. 0x0f
  // must give two digits, and 0xa0 and 0xff would go wrong if they were treated as negative chars.
  EXPECT_EQ(hex_lower(std::as_bytes(std::span<const char>("\x00\x0f\xa0\xff", 4))), "000fa0ff");
  struct Uuid {
    std::string_view text;
    bool ok;
  };
  // Only the shape counts: 36 characters, hyphens in their four places and hex digits of either
  // case elsewhere. The F at the start of the third group passes, so the version digit is not
  // checked. The last entry keeps the length but moves the first hyphen by one place.
  for (auto [text, ok] : std::vector<Uuid>{{"0190a5e0-1234-7abc-8def-0123456789ab", true},
                                           {"0190A5E0-1234-Fabc-8DEF-0123456789AB", true},
                                           {"0190a5e0-1234-7abc-8def-0123456789a", false},
                                           {"0190a5e0-1234-7abc-8def-0123456789abc", false},
                                           {"0190a5e0x1234-7abc-8def-0123456789ab", false},
                                           {"0190a5e0-1234-7abc-8def-0123456789ag", false},
                                           {"0190a5e01-234-7abc-8def-0123456789ab", false}}) {
    EXPECT_EQ(is_uuid_text(text), ok) << text;
  }
  auto settings = handoff_settings();
  EXPECT_TRUE(is_allowed_handoff_origin(settings, kWebOrigin));
  EXPECT_TRUE(is_allowed_handoff_origin(settings, kAppOrigin));
  // The origin is compared with its case, and an empty one is refused under the normal and the
  // closed settings alike.
  EXPECT_FALSE(is_allowed_handoff_origin(settings, "https://APP.vornai.localhost"));
  EXPECT_FALSE(is_allowed_handoff_origin(settings, ""));
  EXPECT_FALSE(is_allowed_handoff_origin(context::ServiceSettings::closed(), ""));
  struct Headers {
    std::string_view value;
    bool ok;
  };
  // Names are trimmed and compared without case, and one allowed name is enough. An empty item is
  // refused wherever it stands, and so is the entire list when a single name is not allowed.
  for (auto [value, ok] : std::vector<Headers>{{"authorization", true},
                                               {"Content-Type,Authorization", true},
                                               {" content-type , authorization ", true},
                                               {"", false},
                                               {"authorization,", false},
                                               {",authorization", false},
                                               {"authorization,,content-type", false},
                                               {"authorization, x-other", false}}) {
    EXPECT_EQ(are_allowed_preflight_headers(value), ok) << value;
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::meeting_bot
