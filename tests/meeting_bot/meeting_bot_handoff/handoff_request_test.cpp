/*
 * Checks the handoff body reader against a table of accepted and refused JSON texts, then checks
 * the values it decodes. Each table row also goes through a second verdict built on the general
 * strict JSON reader, so a wrong expectation in the table shows up as well as a wrong reader. The
 * row texts come mostly from a builder that pastes raw JSON values into a fixed record. The second
 * verdict yields no values, so decoding is checked separately against literal bytes.
 */
#include "meeting_bot/meeting_bot_handoff/handoff_request.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/strict_json.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

// The same record read through the program's general strict reader: a different road to the same verdict.
bool reference_verdict(std::string_view body) {
  // Syntax is settled here for the whole text, before any field rule runs; a text that does not
  // parse never reaches the record check.
  auto parsed = platform::parse_json(body);
  if (!parsed) return false;
  auto text = [](const platform::JsonValue& v) -> platform::JsonResult<void> {
    if (auto read = platform::read_string(v); !read) return std::unexpected(read.error());
    return {};
  };
  const std::array<platform::JsonField, 4> fields = {{
      {"schemaVersion", true,
       [](const platform::JsonValue& v) -> platform::JsonResult<void> {
         // 255 passes and 256 fails, the same bounds the table probes with its schema rows.
         if (auto read = platform::read_u64(v, 0, 255); !read) return std::unexpected(read.error());
         return {};
       }},
      {"requestId", true, text},
      {"service", true,
       [](const platform::JsonValue& v) -> platform::JsonResult<void> {
         // One member and a null value are both required: {"zoom":null} qualifies, while
         // {"zoom":1} and {"zoom":null,"teams":null} do not and fall through to read_string, which
         // refuses an object.
         const bool single_null = v.kind == platform::JsonValue::Kind::Object && v.members.size() == 1 &&
                                  v.members[0].value.kind == platform::JsonValue::Kind::Null;
         auto name = single_null ? platform::JsonResult<std::string>(v.members[0].key) : platform::read_string(v);
         if (!name) return std::unexpected(name.error());
         if (!parse_meeting_bot_service(*name)) return std::unexpected(platform::JsonError{v.end, "unknown"});
         return {};
       }},
      {"meetingUrl", true, text},
  }};
  // All four fields are marked required and unknown keys are refused, so a missing key and an
  // extra one both give false.
  return platform::read_record(*parsed, fields, platform::UnknownKeys::Refuse).has_value();
}

// The arguments are pasted in as raw JSON, so a caller supplies the quotes for a string itself: an
// id of "5" makes a number, and R"("a")" makes the text a. This lets a row put any type, or broken
// text, in one field while the others stay valid. Key order is fixed, so rows about missing,
// repeated or reordered keys spell out the record.
std::string body(std::string_view schema, std::string_view id, std::string_view service, std::string_view url) {
  return std::string(R"({"schemaVersion":)") + std::string(schema) + R"(,"requestId":)" + std::string(id) +
         R"(,"service":)" + std::string(service) + R"(,"meetingUrl":)" + std::string(url) + "}";
}

TEST(HandoffRequestReader, AgreesWithTheStrictReaderOnEveryVerdict) {
  // Also the base for the byte-order mark and trailing rows; the trailing comma row cuts the
  // closing brace off and appends ",}".
  const std::string good = body("1", R"("id")", R"("zoom")", R"("https://zoom.us/j/1")");
  // `readable` is the verdict expected from both readers, and `name` labels a failure.
  struct Case {
    std::string name;
    std::string text;
    bool readable;
  };
  // Many refused rows sit just past a limit or break a single rule. In the UTF-8 rows, c0 af is a
  // two-byte form of the slash, ed a0 80 encodes the surrogate U+D800, and f4 90 80 80 encodes
  // U+110000, one past the last code point. The bracket rows nest about 8000 levels deep, so a
  // reader that recursed without a limit could exhaust the stack.
  const std::vector<Case> cases = {
      {"plain", good, true},
      {"white space everywhere", " \t\r\n{ \"schemaVersion\" : 1 , \"requestId\" : \"a\" , \"service\" : \"teams\" , "
                                 "\"meetingUrl\" : \"u\" } \n",
       true},
      {"keys in another order", R"({"meetingUrl":"u","service":"google_meet","requestId":"","schemaVersion":255})",
       true},
      {"escapes", body("0", R"("\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00")", R"("z\u006fom")", R"("u")"), true},
      {"raw utf-8", body("1", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"", R"("zoom")", R"("u")"), true},
      {"byte-order mark", "\xef\xbb\xbf" + good, false},
      {"empty", "", false},
      {"not an object", "[]", false},
      {"empty object", "{}", false},
      {"a key missing", R"({"schemaVersion":1,"requestId":"a","service":"zoom"})", false},
      {"a repeated key", R"({"schemaVersion":1,"schemaVersion":1,"requestId":"a","service":"zoom","meetingUrl":"u"})",
       false},
      {"an unknown key", R"({"x":1,"schemaVersion":1,"requestId":"a","service":"zoom","meetingUrl":"u"})", false},
      {"a key differing in case", R"({"SchemaVersion":1,"requestId":"a","service":"zoom","meetingUrl":"u"})", false},
      {"trailing comma", good.substr(0, good.size() - 1) + ",}", false},
      {"trailing bytes", good + "x", false},
      {"a second object", good + "{}", false},
      {"schema 256", body("256", R"("a")", R"("zoom")", R"("u")"), false},
      {"schema 300", body("300", R"("a")", R"("zoom")", R"("u")"), false},
      {"schema -0", body("-0", R"("a")", R"("zoom")", R"("u")"), false},
      {"schema -1", body("-1", R"("a")", R"("zoom")", R"("u")"), false},
      {"schema 1.0", body("1.0", R"("a")", R"("zoom")", R"("u")"), false},
      {"schema 1e0", body("1e0", R"("a")", R"("zoom")", R"("u")"), false},
      {"schema 01", body("01", R"("a")", R"("zoom")", R"("u")"), false},
      {"schema as text", body(R"("1")", R"("a")", R"("zoom")", R"("u")"), false},
      {"schema null", body("null", R"("a")", R"("zoom")", R"("u")"), false},
      {"schema huge", body("99999999999999999999999", R"("a")", R"("zoom")", R"("u")"), false},
      {"id a number", body("1", "5", R"("zoom")", R"("u")"), false},
      {"url an array", body("1", R"("a")", R"("zoom")", R"(["u"])"), false},
      {"url an object", body("1", R"("a")", R"("zoom")", R"({"u":1})"), false},
      {"unknown service", body("1", R"("a")", R"("webex")", R"("u")"), false},
      {"service in capitals", body("1", R"("a")", R"("ZOOM")", R"("u")"), false},
      {"service as an object", body("1", R"("a")", R"({"zoom":null})", R"("u")"), true},
      {"service as an object with space", body("1", R"("a")", " { \"teams\" :\tnull } ", R"("u")"), true},
      {"service as an object with an escape", body("1", R"("a")", R"({"z\u006fom":null})", R"("u")"), true},
      {"service object in capitals", body("1", R"("a")", R"({"Zoom":null})", R"("u")"), false},
      {"service object valued 1", body("1", R"("a")", R"({"zoom":1})", R"("u")"), false},
      {"service object valued text", body("1", R"("a")", R"({"zoom":"zoom"})", R"("u")"), false},
      {"service object with two keys", body("1", R"("a")", R"({"zoom":null,"teams":null})", R"("u")"), false},
      {"service object repeating its key", body("1", R"("a")", R"({"zoom":null,"zoom":null})", R"("u")"), false},
      {"service object empty", body("1", R"("a")", "{}", R"("u")"), false},
      {"service object cut", body("1", R"("a")", R"({"zoom":nul})", R"("u")"), false},
      {"service as a list", body("1", R"("a")", R"(["zoom"])", R"("u")"), false},
      {"lone high surrogate", body("1", R"("\ud800")", R"("zoom")", R"("u")"), false},
      {"lone low surrogate", body("1", R"("\udc00")", R"("zoom")", R"("u")"), false},
      {"high surrogate then letter", body("1", R"("\ud800a")", R"("zoom")", R"("u")"), false},
      {"bad escape", body("1", R"("\x41")", R"("zoom")", R"("u")"), false},
      {"short unicode escape", body("1", R"("\u41")", R"("zoom")", R"("u")"), false},
      {"raw control character", body("1", "\"a\tb\"", R"("zoom")", R"("u")"), false},
      {"invalid utf-8", body("1", "\"\xff\"", R"("zoom")", R"("u")"), false},
      {"overlong utf-8", body("1", "\"\xc0\xaf\"", R"("zoom")", R"("u")"), false},
      {"utf-8 surrogate", body("1", "\"\xed\xa0\x80\"", R"("zoom")", R"("u")"), false},
      {"beyond U+10FFFF", body("1", "\"\xf4\x90\x80\x80\"", R"("zoom")", R"("u")"), false},
      {"cut utf-8", body("1", "\"\xe2\x82\"", R"("zoom")", R"("u")"), false},
      {"unterminated string", R"({"schemaVersion":1,"requestId":"a)", false},
      {"8 KB of brackets", std::string(8192, '['), false},
      {"brackets as a value", body("1", std::string(8000, '['), R"("zoom")", R"("u")"), false},
      {"single quotes", "{'schemaVersion':1}", false},
  };
  for (const auto& c : cases) {
    // A fresh request for each row, so the emptiness check below cannot see text left by an
    // earlier one.
    HandoffRequest request;
    EXPECT_EQ(read_handoff_request(c.text, request), c.readable) << c.name;
    EXPECT_EQ(reference_verdict(c.text), c.readable) << c.name << " (strict reader)";
    // A refusal must leave no text behind, even when it comes late: the row with a key missing has
    // already passed requestId "a" before the record ends. Accepted rows are not checked this way,
    // since an empty id is readable.
    if (!c.readable) {
      EXPECT_TRUE(request.meeting_url.empty() && request.request_id.empty()) << c.name;
    }
  }
}

TEST(HandoffRequestReader, DecodesTheFields) {
  HandoffRequest request;
  // The keys come in reverse order, and the values mix escaped slashes, a two-byte character and a
  // surrogate pair.
  ASSERT_TRUE(read_handoff_request(
      R"({"meetingUrl":"https:\/\/meet.google.com\/abc-defg-hij","service":"google_meet","requestId":"\u00e9\ud83d\ude00","schemaVersion":7})",
      request));
  EXPECT_EQ(request.schema_version, 7);
  EXPECT_EQ(std::string_view(request.request_id), "\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(request.service, MeetingBotService::GoogleMeet);
  EXPECT_EQ(std::string_view(request.meeting_url), "https://meet.google.com/abc-defg-hij");

  // The same request is reused while it still holds GoogleMeet, so the check below passes only if
  // the object form really overwrites the service.
  ASSERT_TRUE(read_handoff_request(
      R"({"schemaVersion":1,"requestId":"a","service":{"teams":null},"meetingUrl":"u"})", request));
  EXPECT_EQ(request.service, MeetingBotService::Teams);
}

}  // namespace
}  // namespace vornai_vizez_desktop::meeting_bot
