#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vornai_vizez_desktop::platform {

// Where the reader detected something: line from 1, column in bytes from 1 on that line, up to and including the
// last byte the reader had taken. Line 1 column 0 means nothing was taken yet.
struct JsonPosition {
  std::size_t line = 0;
  std::size_t column = 0;
  friend bool operator==(const JsonPosition&, const JsonPosition&) = default;
};

struct JsonError {
  JsonPosition position;
  std::string reason;
};

template <typename T>
using JsonResult = std::expected<T, JsonError>;

struct JsonMember;

// A parsed value that remembers where it ended, so that a record reader can report a type, range or key fault at
// the place a streaming reader would have seen it.
struct JsonValue {
  enum class Kind { Null, Boolean, Negative, Unsigned, Float, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t negative = 0;     // Kind::Negative: integers below zero
  std::uint64_t unsigned_value = 0;  // Kind::Unsigned: integers from zero, read exactly up to 2^64 - 1
  double floating = 0;           // Kind::Float: a fraction or exponent, or an integer beyond 64 bits
  std::string string;
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;  // in document order, repeated keys kept
  JsonPosition start;               // the value's first byte
  JsonPosition end;                 // its last byte: the closing brace or bracket of a container
};

struct JsonMember {
  std::string key;
  JsonPosition key_end;
  bool repeated = false;  // an earlier member of the same object has this key
  JsonValue value;
};

struct JsonLimits {
  std::size_t max_bytes = 1 << 20;
  std::size_t max_depth = 128;
};

// Parses one JSON text strictly: nothing but white space may follow the value; nesting and size are limited.
JsonResult<JsonValue> parse_json(std::string_view text, JsonLimits limits = {});

// The first repeated key anywhere in the value, in document order, as an error.
JsonResult<void> refuse_repeated_keys(const JsonValue& value);

JsonResult<std::uint64_t> read_u64(const JsonValue& value, std::uint64_t min = 0, std::uint64_t max = UINT64_MAX);
JsonResult<std::int64_t> read_i64(const JsonValue& value, std::int64_t min = INT64_MIN, std::int64_t max = INT64_MAX);
JsonResult<double> read_number(const JsonValue& value);
JsonResult<std::string> read_string(const JsonValue& value);
JsonResult<bool> read_bool(const JsonValue& value);

enum class UnknownKeys { Skip, Refuse };

// One key of a record with a fixed key set; `read` is called with the member's value in document order.
struct JsonField {
  std::string_view key;
  bool required;
  std::function<JsonResult<void>(const JsonValue&)> read;
};

// Reads an object as a record: members in document order, any repeated key, known or not, fails at its second
// occurrence, an unknown key fails or is skipped (its value unread), and a missing required key fails at the
// object's closing brace.
JsonResult<void> read_record(const JsonValue& value, std::span<const JsonField> fields, UnknownKeys unknown);

}  // namespace vornai_vizez_desktop::platform
