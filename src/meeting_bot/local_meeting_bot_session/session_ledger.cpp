/*
 * Turns the active-session record into compact JSON and back, with one set of rules guarding both
 * directions. Writing validates the record first and then dumps it; reading parses the bytes under
 * size and depth limits, fills the record through one reader per key, and validates the result.
 * The readers judge JSON kinds and known wire names, while rules about the values themselves sit
 * in validate_session_ledger. No state is kept between calls, and failures come back as error
 * codes.
 */
#include "meeting_bot/local_meeting_bot_session/session_ledger.hpp"

#include <array>
#include <exception>
#include <nlohmann/json.hpp>

#include "meeting_bot/local_meeting_bot_session/session_id.hpp"
#include "platform/strict_json.hpp"

namespace vornai_vizez_desktop::meeting_bot {

namespace {

using platform::JsonError;
using platform::JsonField;
using platform::JsonResult;
using platform::JsonValue;

// The record nests no deeper than an enumeration written as {"<wire>":null} inside `warningCodes`.
constexpr platform::JsonLimits kLedgerJsonLimits{kSessionLedgerMaxBytes, 8};

// The error carries the value's end position, but parse_session_ledger replaces reader errors with
// its own single code.
JsonResult<void> refused(const JsonValue& value) {
  return std::unexpected(JsonError{value.end, "json_invalid_value"});
}

// A wire string, or an object whose only key is one with the value null, as everywhere a session enumeration is read.
template <typename E>
JsonResult<void> read_enumeration(const JsonValue& value, E& out) {
  // Stays empty both for a JSON kind that is not accepted and for a name from_wire does not know,
  // so one check below refuses both.
  std::optional<E> read;
  if (value.kind == JsonValue::Kind::String) {
    read = from_wire<E>(value.string);
  } else if (value.kind == JsonValue::Kind::Object && value.members.size() == 1 &&
             value.members[0].value.kind == JsonValue::Kind::Null) {
    read = from_wire<E>(value.members[0].key);
  }
  if (!read) return refused(value);
  out = *read;
  return {};
}

template <typename E>
JsonResult<void> read_optional_enumeration(const JsonValue& value, std::optional<E>& out) {
  if (value.kind == JsonValue::Kind::Null) {
    out.reset();
    return {};
  }
  // Read into a local first, so out keeps its old value when the name is refused.
  E read{};
  if (auto done = read_enumeration(value, read); !done) return done;
  out = read;
  return {};
}

// The bounds go to read_u64, so a number above max is an error here and is not cut down to fit.
JsonResult<void> read_unsigned(const JsonValue& value, std::uint64_t& out, std::uint64_t max = UINT64_MAX) {
  auto number = platform::read_u64(value, 0, max);
  if (!number) return std::unexpected(number.error());
  out = *number;
  return {};
}

JsonResult<void> read_text(const JsonValue& value, std::string& out) {
  auto text = platform::read_string(value);
  if (!text) return std::unexpected(text.error());
  out = std::move(*text);
  return {};
}

JsonResult<void> read_optional_text(const JsonValue& value, std::optional<std::string>& out) {
  if (value.kind == JsonValue::Kind::Null) {
    out.reset();
    return {};
  }
  // The optional is engaged before the text is read. After a failure it holds a string that was
  // not read, so the caller must drop the whole record, as parse_session_ledger does.
  out.emplace();
  return read_text(value, *out);
}

// Order and duplicates are kept. The number of codes, and whether each one is a warning at all, is
// checked later by validate_session_ledger. A bad item ends the read with the earlier ones already
// in out.
JsonResult<void> read_warnings(const JsonValue& value, std::vector<MeetingBotFailureCode>& out) {
  if (value.kind != JsonValue::Kind::Array) return refused(value);
  out.clear();
  for (const auto& item : value.items) {
    MeetingBotFailureCode code{};
    if (auto read = read_enumeration(item, code); !read) return read;
    out.push_back(code);
  }
  return {};
}

bool is_decimal_u32_above_zero(std::string_view text) {
  // A lone "+" becomes empty here and is refused by the next check.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after every digit keeps value within 32 bits before the next multiplication, so the
    // 64-bit arithmetic cannot wrap however long the text is. "4294967295" passes and "4294967296"
    // is refused at its last digit.
    if (value > UINT32_MAX) return false;
  }
  return value != 0;
}

bool is_lower_hex(std::string_view text, std::size_t max_length) {
  if (text.empty() || text.size() > max_length) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Idle and finished states leave nothing to wind down, so a record in one of them can be neither
// written nor read back.
bool may_be_in_ledger(LocalMeetingBotSessionState state) {
  return state != LocalMeetingBotSessionState::Idle && !is_finished_state(state);
}

}  // namespace

bool is_valid_application_source_id(std::string_view text) {
  const auto first = text.find(':');
  if (first == std::string_view::npos || text.substr(0, first) != "process") return false;
  const auto second = text.find(':', first + 1);
  if (second == std::string_view::npos) return false;
  // For "process:+0412:1a2b" the colons are at 7 and 13, so pid is the five characters "+0412" and
  // created is "1a2b".
  const auto pid = text.substr(first + 1, second - first - 1);
  const auto created = text.substr(second + 1);
  if (created.find(':') != std::string_view::npos) return false;
  return is_decimal_u32_above_zero(pid) && is_lower_hex(created, 16);
}

Result<void> validate_session_ledger(const ActiveMeetingBotSessionLedger& ledger) {
  // The checks run in a fixed order and the first failure decides the code, so a record with both
  // a bad id and a zero generation reports the id.
  if (ledger.schema_version != kSessionLedgerSchemaVersion) return fail("invalid_session_ledger_schema");
  if (!is_session_id_shape(ledger.session_id)) return fail("invalid_session_id");
  if (ledger.generation == 0) return fail("invalid_session_generation");
  // The largest value is refused so that a restored session can still take one more change.
  if (ledger.sequence == 0 || ledger.sequence == UINT64_MAX) return fail("invalid_session_sequence");
  if (ledger.application_source_id && !is_valid_application_source_id(*ledger.application_source_id)) {
    return fail("invalid_application_source_id");
  }
  if (!may_be_in_ledger(ledger.state)) return fail("invalid_session_ledger_state");
  if (ledger.warning_codes.size() > kSessionLedgerMaxWarnings) return fail("invalid_session_ledger_warning");
  for (auto code : ledger.warning_codes) {
    if (!is_warning_code(code)) return fail("invalid_session_ledger_warning");
  }
  return {};
}

Result<std::string> serialize_session_ledger(const ActiveMeetingBotSessionLedger& ledger) {
  // Validating before any output means that what is written also passes the same rules when it is
  // read back.
  TRY(validate_session_ledger(ledger));
  nlohmann::ordered_json record = nlohmann::ordered_json::object();
  record["schemaVersion"] = ledger.schema_version;
  record["sessionId"] = ledger.session_id;
  record["generation"] = ledger.generation;
  record["service"] = wire(ledger.service);
  record["state"] = wire(ledger.state);
  record["recordingPolicy"] = wire(ledger.recording_policy);
  // An absent value is written as null with its key kept; the optional readers turn null back into
  // an empty optional.
  record["applicationSourceId"] =
      ledger.application_source_id ? nlohmann::ordered_json(*ledger.application_source_id) : nullptr;
  record["warningCodes"] = nlohmann::ordered_json::array();
  for (auto code : ledger.warning_codes) record["warningCodes"].push_back(wire(code));
  record["captureState"] = wire(ledger.capture_state);
  record["audioRouteState"] = wire(ledger.audio_route_state);
  record["failureCode"] = ledger.failure_code ? nlohmann::ordered_json(wire(*ledger.failure_code)) : nullptr;
  record["sequence"] = ledger.sequence;
  std::string bytes;
  // dump throws on text that is not UTF-8; the catch turns that into an error code like the other
  // failures.
  try {
    bytes = record.dump();
  } catch (const std::exception&) {
    return fail("invalid_session_ledger");
  }
  // The same limit applies when reading, so a record too large to be read back is not handed out.
  if (bytes.size() > kSessionLedgerMaxBytes) return fail("invalid_session_ledger");
  return bytes;
}

Result<ActiveMeetingBotSessionLedger> parse_session_ledger(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kSessionLedgerMaxBytes) return fail("invalid_session_ledger");
  auto root = platform::parse_json(bytes, kLedgerJsonLimits);
  if (!root) return fail("invalid_session_ledger");

  ActiveMeetingBotSessionLedger l;
  // Read into a wide integer with a ceiling of 255, so the later cast to eight bits loses nothing.
  // A version of 2 gets through the JSON stage and fails as invalid_session_ledger_schema, while
  // 256 fails here as invalid_session_ledger.
  std::uint64_t schema = 0;
  // Each reader writes straight into l through its reference capture, so l may be half filled when
  // read_record fails; it is a local and is dropped then.
  const std::array<JsonField, 12> fields{{
      {"schemaVersion", true, [&](const JsonValue& v) { return read_unsigned(v, schema, 255); }},
      {"sessionId", true, [&](const JsonValue& v) { return read_text(v, l.session_id); }},
      {"generation", true, [&](const JsonValue& v) { return read_unsigned(v, l.generation); }},
      {"service", true, [&](const JsonValue& v) { return read_enumeration(v, l.service); }},
      {"state", true, [&](const JsonValue& v) { return read_enumeration(v, l.state); }},
      {"recordingPolicy", true, [&](const JsonValue& v) { return read_enumeration(v, l.recording_policy); }},
      {"applicationSourceId", false,
       [&](const JsonValue& v) { return read_optional_text(v, l.application_source_id); }},
      {"warningCodes", true, [&](const JsonValue& v) { return read_warnings(v, l.warning_codes); }},
      {"captureState", true, [&](const JsonValue& v) { return read_enumeration(v, l.capture_state); }},
      {"audioRouteState", true, [&](const JsonValue& v) { return read_enumeration(v, l.audio_route_state); }},
      {"failureCode", false, [&](const JsonValue& v) { return read_optional_enumeration(v, l.failure_code); }},
      {"sequence", true, [&](const JsonValue& v) { return read_unsigned(v, l.sequence); }},
  }};
  if (!platform::read_record(*root, fields, platform::UnknownKeys::Refuse)) return fail("invalid_session_ledger");
  l.schema_version = static_cast<std::uint8_t>(schema);
  // Must come after schema_version is set: until then the field holds the current version by
  // default, and a foreign version would pass.
  TRY(validate_session_ledger(l));
  return l;
}

}  // namespace vornai_vizez_desktop::meeting_bot
