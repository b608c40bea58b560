// Any bytes as a handoff body: the reader never faults, and its verdict is the strict JSON reader's with the
// record rules (the four keys each once, nothing else, each of its type).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "meeting_bot/meeting_bot_handoff/handoff_request.hpp"
#include "platform/strict_json.hpp"

namespace {

using namespace vornai_vizez_desktop;

// Keeps only the verdict of read_string: the text it yields is dropped and its error is passed on,
// so a value that is not a string fails the field.
platform::JsonResult<void> text(const platform::JsonValue& value) {
  if (auto read = platform::read_string(value); !read) return std::unexpected(read.error());
  return {};
}

// Fills `expected` field by field while the record is read, so a false result can leave it partly
// filled. Its values count only when the result is true.
bool strict_verdict(std::string_view body, meeting_bot::HandoffRequest& expected) {
  auto parsed = platform::parse_json(body);
  if (!parsed) return false;
  const std::array<platform::JsonField, 4> fields = {{
      {"schemaVersion", true,
       [&](const platform::JsonValue& v) -> platform::JsonResult<void> {
         // The range 0 to 255 makes the narrowing cast below lossless: 255 is stored as is, while
         // 256 is an error rather than wrapping to 0.
         auto read = platform::read_u64(v, 0, 255);
         if (!read) return std::unexpected(read.error());
         expected.schema_version = static_cast<std::uint8_t>(*read);
         return {};
       }},
      {"requestId", true,
       [&](const platform::JsonValue& v) {
         // The kind is tested before the copy, because this line runs before text() has judged the
         // value.
         if (v.kind == platform::JsonValue::Kind::String) expected.request_id.assign(v.string);
         return text(v);
       }},
      {"service", true,
       [&](const platform::JsonValue& v) -> platform::JsonResult<void> {
         // A wire string, or an object whose only key is one, valued null.
         const bool single_null = v.kind == platform::JsonValue::Kind::Object && v.members.size() == 1 &&
                                  v.members[0].value.kind == platform::JsonValue::Kind::Null;
         auto service = v.kind == platform::JsonValue::Kind::String ? meeting_bot::parse_meeting_bot_service(v.string)
                        : single_null ? meeting_bot::parse_meeting_bot_service(v.members[0].key)
                                      : std::nullopt;
         if (!service) return std::unexpected(platform::JsonError{v.end, "unknown_service"});
         expected.service = *service;
         return {};
       }},
      {"meetingUrl", true,
       [&](const platform::JsonValue& v) {
         if (v.kind == platform::JsonValue::Kind::String) expected.meeting_url.assign(v.string);
         return text(v);
       }},
  }};
  return platform::read_record(*parsed, fields, platform::UnknownKeys::Refuse).has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  meeting_bot::HandoffRequest read;
  meeting_bot::HandoffRequest expected;
  bool readable = meeting_bot::read_handoff_request(body, read);
  // A disagreement in either direction aborts, which the fuzzer records as a crash on this input.
  if (readable != strict_verdict(body, expected)) std::abort();
  // Past the check above both verdicts are equal, so `readable` also means that every field
  // callback filled `expected`. After a refusal the fields are not compared.
  if (readable && (read.schema_version != expected.schema_version || read.service != expected.service ||
                   read.request_id != expected.request_id || read.meeting_url != expected.meeting_url)) {
    std::abort();
  }
  return 0;
}
