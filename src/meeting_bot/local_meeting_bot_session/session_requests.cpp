/*
 * Decodes the `request` argument of a command into a typed record, or into one text that says what
 * is wrong. Each public function lists its record's keys in a table whose entries hold a small
 * reader bound to one member; the shared code walks the JSON value, finds the entry for each key
 * and lets it convert and store the value. The first error ends the walk and is returned in place
 * of the record.
 */
#include "meeting_bot/local_meeting_bot_session/session_requests.hpp"

#include <array>
#include <expected>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace vornai_vizez_desktop::meeting_bot {

namespace {

using Json = nlohmann::json;
using Read = std::expected<void, std::string>;

// `read` writes straight into a record captured by reference, so a table must not be used after
// the record it fills is gone.
struct RequestField {
  std::string_view key;
  bool required;
  std::function<Read(const Json&)> read;
};

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + host::describe_unexpected(value) + ", expected " + std::string(expected);
}

Read read_u8(const Json& value, std::uint8_t& out) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 255) {
    out = static_cast<std::uint8_t>(value.get<std::uint64_t>());
    return {};
  }
  // Whole numbers out of range land here: 256 and -1 are an invalid value, while 1.5 or the string
  // "1" is an invalid type. 255 is still accepted.
  if (value.is_number_integer())
    return std::unexpected("invalid value: " + host::describe_unexpected(value) + ", expected u8");
  return std::unexpected(invalid_type(value, "u8"));
}

Read read_text(const Json& value, std::string& out) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  out = value.get<std::string>();
  return {};
}

// Null and an absent key alike mean none; the empty string is a value.
Read read_optional_text(const Json& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string or null"));
  out = value.get<std::string>();
  return {};
}

Read read_flag(const Json& value, bool& out) {
  // Nothing is converted: the numbers 0 and 1 and the string "true" are refused.
  if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
  out = value.get<bool>();
  return {};
}

template <typename E>
Read read_enumeration(const Json& value, E& out) {
  auto index = host::read_variant(value, wire_strings<E>());
  if (!index) return std::unexpected(index.error());
  // The position found among the wire strings becomes the enumerator, so the values of `E` must
  // count from 0 in the order of `wire_strings<E>()`.
  out = static_cast<E>(*index);
  return {};
}

Read read_field(const RequestField& field, const Json& value) {
  auto read = field.read(value);
  // The key goes in front of the reader's text, since the readers themselves do not know which
  // field they serve.
  if (!read) return std::unexpected("`" + std::string(field.key) + "`: " + read.error());
  return {};
}

// The keys come sorted by byte from the argument object, which has also kept the last of a repeated key, so the
// first unknown key in that order is the one refused, before any missing key is looked for.
Read read_request(const Json& value, std::string_view record, std::span<const RequestField> fields) {
  if (value.is_array()) {
    // An array has no keys to leave out, so optional fields need an element too: a start request
    // takes exactly 9, with null where an optional text is absent.
    if (value.size() != fields.size()) {
      return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected struct " +
                             std::string(record) + " with " + std::to_string(fields.size()) + " elements");
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (auto read = read_field(fields[i], value[i]); !read) return read;
    }
    return {};
  }
  if (!value.is_object()) return std::unexpected(invalid_type(value, "struct " + std::string(record)));

  std::vector<std::string_view> keys;
  for (const auto& field : fields) keys.push_back(field.key);
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, member] : value.items()) {
    std::size_t index = 0;
    while (index < fields.size() && fields[index].key != key) ++index;
    if (index == fields.size()) {
      return std::unexpected("unknown field `" + key + "`, expected " + host::expected_one_of(keys));
    }
    seen[index] = true;
    // A bad value ends the walk on the spot: with `meetingUrl` set to 5 and an unknown key `zone`,
    // the refusal names `meetingUrl`, which sorts first.
    if (auto read = read_field(fields[index], member); !read) return read;
  }
  // Missing keys are looked for in table order, so an empty object is refused for `schemaVersion`.
  // A required key that holds null counts as seen; judging the null is left to its reader.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) return std::unexpected("missing field `" + std::string(fields[i].key) + "`");
  }
  return {};
}

// The argument "request" of the command, decoded into the record the fields write to.
Result<void> read_request_argument(const host::CommandArguments& arguments, std::string_view record,
                                   std::span<const RequestField> fields) {
  // An error from fetching the argument is passed on as it is; only a decoding error goes through
  // `invalid`.
  const Json* value = TRY(arguments.value("request"));
  if (auto read = read_request(*value, record, fields); !read) {
    return std::unexpected(arguments.invalid("request", read.error()));
  }
  return {};
}

}  // namespace

Result<StartLocalMeetingBotSessionRequest> read_start_session_request(const host::CommandArguments& arguments) {
  StartLocalMeetingBotSessionRequest r;
  // This order is also the element order of the array form, so moving an entry changes which
  // member an array's value ends up in.
  const std::array<RequestField, 9> fields{{
      {"schemaVersion", true, [&r](const Json& v) { return read_u8(v, r.schema_version); }},
      {"service", true, [&r](const Json& v) { return read_enumeration(v, r.service); }},
      {"meetingUrl", true, [&r](const Json& v) { return read_text(v, r.meeting_url); }},
      {"mode", true, [&r](const Json& v) { return read_enumeration(v, r.mode); }},
      {"recordingPolicy", true, [&r](const Json& v) { return read_enumeration(v, r.recording_policy); }},
      {"joinGrantId", false, [&r](const Json& v) { return read_optional_text(v, r.join_grant_id); }},
      {"recordingGrantId", false, [&r](const Json& v) { return read_optional_text(v, r.recording_grant_id); }},
      {"scheduledAt", false, [&r](const Json& v) { return read_optional_text(v, r.scheduled_at); }},
      {"noticeConfirmed", true, [&r](const Json& v) { return read_flag(v, r.notice_confirmed); }},
  }};
  // Members may already be filled when a later field is refused; the early return drops that
  // partial record.
  TRY(read_request_argument(arguments, "StartLocalMeetingBotSessionRequest", fields));
  return r;
}

Result<LocalMeetingBotSessionLookupRequest> read_session_lookup_request(const host::CommandArguments& arguments) {
  LocalMeetingBotSessionLookupRequest r;
  // Both keys are required: an object with only `sessionId` is refused for the missing
  // `schemaVersion`, and an array needs exactly two elements, the version first.
  const std::array<RequestField, 2> fields{{
      {"schemaVersion", true, [&r](const Json& v) { return read_u8(v, r.schema_version); }},
      {"sessionId", true, [&r](const Json& v) { return read_text(v, r.session_id); }},
  }};
  TRY(read_request_argument(arguments, "LocalMeetingBotSessionLookupRequest", fields));
  return r;
}

}  // namespace vornai_vizez_desktop::meeting_bot
