/*
 * Checks how the start and lookup requests are decoded, by sending whole command messages as JSON
 * text through the shell decoder and the dispatcher to a route whose body calls the reader under
 * test. Each call ends in a `Routed` value holding either the decoded record or the rejection
 * text, and `expect_read_or_rejected` compares it with the expected one. The tables pair a request
 * text with its record or with the reason that follows the command's prefix. Rejections are
 * compared word for word, so changing a message in the decoder means changing it here.
 */
#include "meeting_bot/local_meeting_bot_session/session_requests.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/command_dispatch.hpp"
#include "shell/command_message.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

// A call as a page sends it: the message text, decoded by the shell, handed to the dispatcher, whose route reads
// the request first and only then runs its body.
template <typename Record>
struct Routed {
  std::optional<Record> read;  // set only when the body ran
  // Filled by the reply's second callback; stays empty when the call is not rejected.
  std::string rejection;
};

// Runs one command from raw text to reply. The arguments are taken as text, not as a JSON value,
// so that repeated keys and spellings such as `2.0` reach the decoder exactly as written.
template <typename Record>
Routed<Record> call(std::string_view command, std::string_view args_text,
                    Result<Record> (*reader)(const host::CommandArguments&)) {
  // Plain concatenation without escaping: `args_text` must itself be valid JSON. Command `x` with
  // `{}` gives `{"command":"x","args":{}}`.
  const std::string text = R"({"command":")" + std::string(command) + R"(","args":)" + std::string(args_text) + "}";
  auto message = shell::decode_command_message(text);
  EXPECT_TRUE(message) << text;
  // EXPECT does not stop the function, so this return keeps the code below from dereferencing a
  // failed decode.
  if (!message) return {};

  // The route and the rejection callback write into this local by reference, so the call has to be
  // over before the function returns; the route is registered as Sync.
  Routed<Record> routed;
  const std::vector<host::CommandRoute> routes{
      {command, host::CommandRuns::Sync, [&](host::CommandInvocation& invocation) -> Result<nlohmann::json> {
         // When the reader fails, TRY leaves the lambda with its error before the assignment, so
         // `read` stays empty.
         routed.read = TRY(reader(invocation.arguments));
         return nullptr;
       }}};
  shell::StateRegistry states;
  platform::TaskRuntime runtime;
  host::CommandHost host{states, runtime};
  host::CommandCall routed_call{
      message->name, std::move(message->arguments), "main",
      host::CommandReply([](nlohmann::json) {}, [&](std::string rejection) { routed.rejection = rejection; })};
  // Expected to be true for rejected calls as well: a rejection arrives through the reply
  // callback, not through this result.
  EXPECT_TRUE(host::dispatch_command(routes, std::move(routed_call), host));
  return routed;
}

// Either the body ran with the expected record, or the call was rejected with the text and the body never ran.
template <typename Record>
void expect_read_or_rejected(const Routed<Record>& routed, const std::optional<Record>& read,
                             const std::string& rejection) {
  // The expected record alone picks the branch. When one is given, `rejection` is ignored, which
  // is why callers may pass the bare prefix for accepted cases.
  if (read) {
    EXPECT_EQ(routed.rejection, "");
    // ASSERT guards the dereference on the next line; it returns from this helper only, so the
    // caller's loop goes on to its next case.
    ASSERT_TRUE(routed.read);
    EXPECT_EQ(*routed.read, *read);
  } else {
    EXPECT_FALSE(routed.read) << "the body ran";
    EXPECT_EQ(routed.rejection, rejection);
  }
}

// Wraps the text as the `request` argument, so a case can also supply an array, a number or null
// in place of an object.
Routed<StartLocalMeetingBotSessionRequest> start(std::string_view request_text) {
  return call("start_local_meeting_bot_session", R"({"request":)" + std::string(request_text) + "}",
              read_start_session_request);
}

// Goes before each reason in the start tests; with the reason "missing field `service`" the whole
// rejection is this prefix followed by those words.
constexpr std::string_view kStartRejection = "invalid args `request` for command `start_local_meeting_bot_session`: ";

// The six required keys; each case adds or replaces keys in it.
std::string start_object(std::string_view extra = "", std::string_view service = R"("zoom")",
                         std::string_view schema = "2") {
  // `extra` is pasted in after the required keys and must begin with a comma. It may name a key
  // already present: `,"meetingUrl":5` puts a second `meetingUrl` in the text, and that later
  // value is the one decoded.
  return R"({"schemaVersion":)" + std::string(schema) + R"(,"service":)" + std::string(service) +
         R"(,"meetingUrl":"https://zoom.us/j/123","mode":"join_now","recordingPolicy":"manual","noticeConfirmed":true)" +
         std::string(extra) + "}";
}

// The record that `start_object()` decodes to when called without arguments; the two have to be
// changed together. The optional fields keep their defaults, which is also what explicit nulls
// must decode to.
StartLocalMeetingBotSessionRequest decoded_base() {
  StartLocalMeetingBotSessionRequest r;
  r.schema_version = 2;
  r.service = MeetingBotService::Zoom;
  r.meeting_url = "https://zoom.us/j/123";
  r.mode = MeetingBotMode::JoinNow;
  r.recording_policy = RecordingPolicy::Manual;
  r.notice_confirmed = true;
  return r;
}

// Lets a case state only how its record differs from the base, through a function that edits a
// copy.
template <typename F>
StartLocalMeetingBotSessionRequest base_with(F change) {
  auto r = decoded_base();
  change(r);
  return r;
}

// The table pins which error wins when a request has several. Keys are walked in byte order and
// the first unknown key or bad value ends the walk; missing keys are reported only after it, in
// record order. So `Zed` is met before `meetingUrl` and `zed` after it, while a request lacking
// both `service` and `meetingUrl` is refused for `service`.
TEST(SessionRequests, DecodeTheStartRequestOrRejectTheCallBeforeItsBody) {
  // Listed in record order, which is also the order of values when the request is an array:
  // position 0 is `schemaVersion`, position 6 `recordingGrantId`, position 8 `noticeConfirmed`.
  const std::string all_keys =
      "`schemaVersion`, `service`, `meetingUrl`, `mode`, `recordingPolicy`, `joinGrantId`, `recordingGrantId`, "
      "`scheduledAt`, `noticeConfirmed`";
  struct Case {
    std::string name;
    std::string request;
    // Empty means the call must be rejected, with `reason` as the end of the text.
    std::optional<StartLocalMeetingBotSessionRequest> read;
    std::string reason;  // after the command's prefix, when refused
  };
  // Nulls and absent keys are alike, but an empty text counts as given. An enumeration may be a
  // plain string or an object with one key whose value is null. `schemaVersion` takes whole
  // numbers from 0 to 255: 255 is read, 256 and -1 are invalid values, and `2.0` is an invalid
  // type although it equals 2.
  const std::vector<Case> cases = {
      {"the required keys alone", start_object(), decoded_base(), ""},
      {"every optional key null", start_object(R"(,"joinGrantId":null,"recordingGrantId":null,"scheduledAt":null)"),
       decoded_base(), ""},
      {"an empty grant id is given", start_object(R"(,"joinGrantId":"")"),
       base_with([](auto& r) { r.join_grant_id = ""; }), ""},
      {"texts as they are", start_object(R"(,"scheduledAt":" 2026-01-01 ","recordingGrantId":"G")"),
       base_with([](auto& r) {
         // The surrounding spaces survive: the reader neither trims the text nor checks that it is
         // a date.
         r.scheduled_at = " 2026-01-01 ";
         r.recording_grant_id = "G";
       }),
       ""},
      {"an unknown key names all nine", start_object(R"(,"extra":1)"), std::nullopt,
       "unknown field `extra`, expected one of " + all_keys},
      {"an unknown key is met before a missing one",
       R"({"aaa":1,"schemaVersion":2,"service":"zoom","meetingUrl":"u","mode":"join_now","recordingPolicy":"manual"})",
       std::nullopt, "unknown field `aaa`, expected one of " + all_keys},
      // Byte order: an upper-case key comes before every lower-case one, the bad value of `meetingUrl` after it.
      {"keys in byte order", start_object(R"(,"Zed":1,"meetingUrl":5)"), std::nullopt,
       "unknown field `Zed`, expected one of " + all_keys},
      {"a bad value is met before a later unknown key", start_object(R"(,"zed":1,"meetingUrl":5)"), std::nullopt,
       "`meetingUrl`: invalid type: integer `5`, expected a string"},
      {"the first missing key in record order",
       R"({"schemaVersion":2,"mode":"join_now","recordingPolicy":"manual","noticeConfirmed":true})", std::nullopt,
       "missing field `service`"},
      {"noticeConfirmed missing",
       R"({"schemaVersion":2,"service":"zoom","meetingUrl":"u","mode":"join_now","recordingPolicy":"manual"})",
       std::nullopt, "missing field `noticeConfirmed`"},
      {"a service in the wrong case", start_object("", R"("Zoom")"), std::nullopt,
       "`service`: unknown variant `Zoom`, expected one of `zoom`, `google_meet`, `teams`"},
      {"a service as an object", start_object("", R"({"teams":null})"),
       base_with([](auto& r) { r.service = MeetingBotService::Teams; }), ""},
      {"an unknown service as an object", start_object("", R"({"skype":null})"), std::nullopt,
       "`service`: unknown variant `skype`, expected one of `zoom`, `google_meet`, `teams`"},
      {"a service object with a value", start_object("", R"({"zoom":1})"), std::nullopt,
       "`service`: invalid type: integer `1`, expected null"},
      {"a service object with two keys", start_object("", R"({"zoom":null,"teams":null})"), std::nullopt,
       "`service`: invalid type: map, expected a map with a single key"},
      {"a service as a number", start_object("", "0"), std::nullopt,
       "`service`: invalid type: integer `0`, expected a string"},
      {"a mode the start refuses is still read",
       R"({"schemaVersion":2,"service":"google_meet","meetingUrl":"u","mode":"scheduled_occurrence","recordingPolicy":"preauthorized","noticeConfirmed":false})",
       base_with([](auto& r) {
         // The reader judges shape, not policy: a meeting URL of `u` and an unconfirmed notice
         // come through as sent, just like the mode.
         r.service = MeetingBotService::GoogleMeet;
         r.meeting_url = "u";
         r.mode = MeetingBotMode::ScheduledOccurrence;
         r.recording_policy = RecordingPolicy::Preauthorized;
         r.notice_confirmed = false;
       }),
       ""},
      {"schemaVersion 3 is read", start_object("", R"("zoom")", "3"), base_with([](auto& r) { r.schema_version = 3; }),
       ""},
      {"schemaVersion 0", start_object("", R"("zoom")", "0"), base_with([](auto& r) { r.schema_version = 0; }), ""},
      {"schemaVersion 255", start_object("", R"("zoom")", "255"), base_with([](auto& r) { r.schema_version = 255; }),
       ""},
      {"schemaVersion 256", start_object("", R"("zoom")", "256"), std::nullopt,
       "`schemaVersion`: invalid value: integer `256`, expected u8"},
      {"schemaVersion 300", start_object("", R"("zoom")", "300"), std::nullopt,
       "`schemaVersion`: invalid value: integer `300`, expected u8"},
      {"schemaVersion -1", start_object("", R"("zoom")", "-1"), std::nullopt,
       "`schemaVersion`: invalid value: integer `-1`, expected u8"},
      {"schemaVersion 2.5", start_object("", R"("zoom")", "2.5"), std::nullopt,
       "`schemaVersion`: invalid type: floating point `2.5`, expected u8"},
      {"schemaVersion 2.0", start_object("", R"("zoom")", "2.0"), std::nullopt,
       "`schemaVersion`: invalid type: floating point `2.0`, expected u8"},
      {"schemaVersion as text", start_object("", R"("zoom")", R"("2")"), std::nullopt,
       "`schemaVersion`: invalid type: string \"2\", expected u8"},
      {"a grant id of the wrong type", start_object(R"(,"joinGrantId":5)"), std::nullopt,
       "`joinGrantId`: invalid type: integer `5`, expected a string or null"},
      {"the notice as text",
       R"({"schemaVersion":2,"service":"zoom","meetingUrl":"u","mode":"join_now","recordingPolicy":"manual","noticeConfirmed":"true"})",
       std::nullopt, "`noticeConfirmed`: invalid type: string \"true\", expected a boolean"},
      {"nine values in key order", R"([2,"zoom","https://zoom.us/j/123","join_now","manual",null,null,null,true])",
       decoded_base(), ""},
      {"nine values with an enumeration object",
       R"([2,{"zoom":null},"https://zoom.us/j/123","join_now","manual","",null,null,true])",
       base_with([](auto& r) { r.join_grant_id = ""; }), ""},
      {"eight values", R"([2,"zoom","u","join_now","manual",null,null,true])", std::nullopt,
       "invalid length 8, expected struct StartLocalMeetingBotSessionRequest with 9 elements"},
      {"ten values", R"([2,"zoom","u","join_now","manual",null,null,null,true,1])", std::nullopt,
       "invalid length 10, expected struct StartLocalMeetingBotSessionRequest with 9 elements"},
      {"a positional value of the wrong type", R"([2,"zoom","u","join_now","manual",null,7,null,true])", std::nullopt,
       "`recordingGrantId`: invalid type: integer `7`, expected a string or null"},
      {"a request as text", R"("start")", std::nullopt,
       "invalid type: string \"start\", expected struct StartLocalMeetingBotSessionRequest"},
      {"a null request", "null", std::nullopt,
       "invalid type: null, expected struct StartLocalMeetingBotSessionRequest"},
      // The page's text repeats a key: the argument object has kept the last value, so the first never counts.
      {"a repeated key keeps its last value", start_object(R"(,"service":"Zoom","service":"teams")"),
       base_with([](auto& r) { r.service = MeetingBotService::Teams; }), ""},
      {"a repeated key whose last value is bad", start_object(R"(,"service":"teams","service":"Zoom")"), std::nullopt,
       "`service`: unknown variant `Zoom`, expected one of `zoom`, `google_meet`, `teams`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For accepted cases `reason` is empty and the text built here goes unused.
    expect_read_or_rejected(start(c.request), c.read, std::string(kStartRejection) + c.reason);
  }
}

// Both halves concern the argument object around the request. Without a `request` key the reader's
// own error is put behind the usual prefix, so the command's name appears twice in the text.
TEST(SessionRequests, RejectAMissingOrRepeatedRequestArgumentAsTheChannelDoes) {
  auto missing = call("start_local_meeting_bot_session", R"({"other":1})", read_start_session_request);
  EXPECT_FALSE(missing.read);
  EXPECT_EQ(missing.rejection,
            std::string(kStartRejection) + "command start_local_meeting_bot_session missing required key request");

  // The first value, a text, would be refused on its own; the call succeeds only because the later
  // object replaces it.
  auto repeated = call("start_local_meeting_bot_session", R"({"request":"first","request":)" + start_object() + "}",
                       read_start_session_request);
  ASSERT_TRUE(repeated.read) << repeated.rejection;
  EXPECT_EQ(*repeated.read, decoded_base());
}

// The lookup request has two required keys and follows the same rules as the start request, with
// its own record name and lengths in the messages.
TEST(SessionRequests, DecodeTheLookupRequestOrRejectTheCallBeforeItsBody) {
  const std::string id = "018bcfe5-687b-79ef-b7aa-12542c21d8af";
  struct Case {
    std::string name;
    std::string request;
    // As in the start table, empty means the call is rejected before its body runs.
    std::optional<LocalMeetingBotSessionLookupRequest> read;
    std::string reason;
  };
  // With only two keys the unknown-field message joins them with "or" instead of listing them
  // after "one of". An empty object is refused for `schemaVersion`, the first key in record order,
  // and an array must hold exactly two values, version first.
  const std::vector<Case> cases = {
      {"both keys", R"({"schemaVersion":2,"sessionId":")" + id + R"("})", LocalMeetingBotSessionLookupRequest{2, id},
       ""},
      // The id's shape is the command's to judge; the reader takes any text.
      {"any text as the id", R"({"sessionId":"","schemaVersion":9})", LocalMeetingBotSessionLookupRequest{9, ""}, ""},
      {"two values", R"([2,")" + id + R"("])", LocalMeetingBotSessionLookupRequest{2, id}, ""},
      {"a number as the id", R"({"schemaVersion":2,"sessionId":7})", std::nullopt,
       "`sessionId`: invalid type: integer `7`, expected a string"},
      {"no id", R"({"schemaVersion":2})", std::nullopt, "missing field `sessionId`"},
      {"no key at all", "{}", std::nullopt, "missing field `schemaVersion`"},
      {"an unknown key", R"({"schemaVersion":2,"sessionId":"x","generation":1})", std::nullopt,
       "unknown field `generation`, expected `schemaVersion` or `sessionId`"},
      {"one value", "[2]", std::nullopt,
       "invalid length 1, expected struct LocalMeetingBotSessionLookupRequest with 2 elements"},
      {"three values", R"([2,"x",null])", std::nullopt,
       "invalid length 3, expected struct LocalMeetingBotSessionLookupRequest with 2 elements"},
      {"a request as a number", "2", std::nullopt,
       "invalid type: integer `2`, expected struct LocalMeetingBotSessionLookupRequest"},
      {"schemaVersion out of range", R"({"schemaVersion":1000,"sessionId":"x"})", std::nullopt,
       "`schemaVersion`: invalid value: integer `1000`, expected u8"},
  };
  // The four commands share one reader, so the whole table runs for each of them and only the
  // command name in the rejection differs. A command that gets its own request shape needs its own
  // table.
  for (const auto& command : {"get_local_meeting_bot_session", "cancel_local_meeting_bot_session",
                              "leave_local_meeting_bot_session", "extend_local_meeting_bot_waiting_room"}) {
    for (const auto& c : cases) {
      // Names both the command and the case, since the same case name comes up once per command.
      SCOPED_TRACE(std::string(command) + ": " + c.name);
      expect_read_or_rejected(call(command, R"({"request":)" + c.request + "}", read_session_lookup_request), c.read,
                              "invalid args `request` for command `" + std::string(command) + "`: " + c.reason);
    }
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::meeting_bot
