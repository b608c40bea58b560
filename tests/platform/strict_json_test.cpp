/*
 * Tests the strict JSON reader step by step: parse_json turns text into a value or a syntax, size
 * or depth fault, read_record and the typed readers take values out of it, and
 * refuse_repeated_keys searches a parsed value for duplicates. The two tables of whole documents
 * go through read_count_record, which chains parsing and record reading. They check the line and
 * column of a fault as well as its reason, so a change in how positions are counted shows here.
 */
#include "platform/strict_json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vornai_vizez_desktop::platform {
namespace {

// Reads {"count": u64, "name": string?} as a record, the way the program's documents are read.
JsonResult<std::uint64_t> read_count_record(std::string_view text, UnknownKeys unknown = UnknownKeys::Skip) {
  auto root = parse_json(text);
  if (!root) return std::unexpected(root.error());
  // The callback below writes here through its reference capture. The value is returned only after
  // read_record has accepted the whole record, so a fault found after "count" was read still gives
  // an error.
  std::uint64_t count = 0;
  // The flag after the name says whether the key must be present: a record without "count" fails
  // with json_missing_key, one without "name" is accepted.
  JsonField fields[] = {
      {"count", true,
       [&](const JsonValue& v) -> JsonResult<void> {
         auto n = read_u64(v);
         if (!n) return std::unexpected(n.error());
         count = *n;
         return {};
       }},
      {"name", false,
       [&](const JsonValue& v) -> JsonResult<void> {
         auto s = read_string(v);
         if (!s) return std::unexpected(s.error());
         return {};
       }},
  };
  if (auto read = read_record(*root, fields, unknown); !read) return std::unexpected(read.error());
  return count;
}

TEST(StrictJson, ReadsRecordsAndReportsTheFirstFaultWhereAStreamingReaderSeesIt) {
  struct Case {
    std::string text;
    UnknownKeys unknown;
    std::uint64_t count;        // when accepted
    JsonPosition fault;         // when refused
    std::string reason;
  };
  // Columns count from 1, and a fault in a key or a scalar value is placed at its last character.
  // In {"count":1,"count":2} the second key, quotes included, fills columns 12 to 18, so 18 is
  // expected; the number one above the u64 maximum fills 10 to 29 and gives 29. A missing key is
  // reported at the closing brace. Text that ends too soon gives the last column read, which is 0
  // when nothing was read on that line.
  const std::vector<Case> cases = {
      {R"({"count":18446744073709551615})", UnknownKeys::Skip, 18446744073709551615ull, {}, ""},
      {"{\n  \"count\": 7,\n  \"other\": [1, {\"x\": null}]\n}\n", UnknownKeys::Skip, 7, {}, ""},
      {R"({"count":1,"count":2})", UnknownKeys::Skip, 0, {1, 18}, "json_repeated_key"},
      {R"({"count":1.0})", UnknownKeys::Skip, 0, {1, 12}, "json_expected_integer"},
      {R"({"count":18446744073709551616})", UnknownKeys::Skip, 0, {1, 29}, "json_expected_integer"},
      {R"({"count":-1})", UnknownKeys::Skip, 0, {1, 11}, "json_expected_integer"},
      {"{\n  \"name\": \"a\"\n}", UnknownKeys::Skip, 0, {3, 1}, "json_missing_key"},
      {R"({"count":3,"extra":1})", UnknownKeys::Refuse, 0, {1, 18}, "json_unknown_key"},
      {R"({"count":"3"})", UnknownKeys::Skip, 0, {1, 12}, "json_expected_integer"},
      {"{\"count\":3}\nx", UnknownKeys::Skip, 0, {2, 1}, "json_syntax_error"},
      {"{\"count\":\n", UnknownKeys::Skip, 0, {2, 0}, "json_syntax_error"},
      {"", UnknownKeys::Skip, 0, {1, 0}, "json_syntax_error"},
      {"\xEF\xBB\xBF{\"count\":1}", UnknownKeys::Skip, 0, {1, 1}, "json_syntax_error"},
      {"[1]", UnknownKeys::Skip, 0, {1, 1}, "json_expected_object"},
      // A repeat fails at its second occurrence, whether the record reads that key or skips it.
      {R"({"x":1,"x":2,"count":5})", UnknownKeys::Skip, 0, {1, 10}, "json_repeated_key"},
      {R"({"count":1,"co\u0075nt":2})", UnknownKeys::Skip, 0, {1, 23}, "json_repeated_key"},
      {R"({"x":1,"x":2,"count":5})", UnknownKeys::Refuse, 0, {1, 4}, "json_unknown_key"},
      {R"({"x":{"y":1,"y":2},"count":5})", UnknownKeys::Skip, 5, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = read_count_record(c.text, c.unknown);
    // A row without a reason is one that must be accepted; its `fault` is then unused.
    if (c.reason.empty()) {
      ASSERT_TRUE(result.has_value()) << result.error().reason;
      EXPECT_EQ(*result, c.count);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().reason, c.reason);
      EXPECT_EQ(result.error().position.line, c.fault.line);
      EXPECT_EQ(result.error().position.column, c.fault.column);
    }
  }
}

TEST(StrictJson, RefusesRepeatedKeysAtAnyDepth) {
  // parse_json itself lets repeats through, so a caller that does not read the value as a record
  // has to call refuse_repeated_keys.
  auto flat = parse_json(R"({"a":1,"a":2})");
  ASSERT_TRUE(flat);
  auto refused = refuse_repeated_keys(*flat);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().position, (JsonPosition{1, 10}));

  auto nested = parse_json(R"({"a":[{"b":1},{"b":2,"b":3}]})");
  ASSERT_TRUE(nested);
  // The repeat sits in an object inside an array, so the search must go through both. In the next
  // text "a" occurs three times but never twice in one object, which is allowed.
  EXPECT_FALSE(refuse_repeated_keys(*nested));
  auto distinct = parse_json(R"({"a":{"a":1},"b":{"a":2}})");
  ASSERT_TRUE(distinct);
  EXPECT_TRUE(refuse_repeated_keys(*distinct));
}

TEST(StrictJson, PlacesFaultsByLinesAcrossTheWholeText) {
  struct Case {
    std::string text;
    UnknownKeys unknown;
    JsonPosition fault;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"{\"count\":1,\n\"count\":2}", UnknownKeys::Skip, {2, 7}, "json_repeated_key"},
      {"{\"count\":\n-1}", UnknownKeys::Skip, {2, 2}, "json_expected_integer"},
      // The reader has taken the line feed after the number by then; the fault is still before it.
      {"{\"count\":7,\"name\":\n5\n}", UnknownKeys::Skip, {2, 1}, "json_expected_string"},
      {"{\n\"count\":1,\n\n\"extra\":1}", UnknownKeys::Refuse, {4, 7}, "json_unknown_key"},
      {"{\"count\":1}\n\n  x", UnknownKeys::Skip, {3, 3}, "json_syntax_error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = read_count_record(c.text, c.unknown);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().reason, c.reason);
    EXPECT_EQ(result.error().position, c.fault);
  }

  // One line of many keys, as the browser writes its preferences: the repeat of the first is found at the end.
  std::string wide = "{";
  for (int i = 0; i < 20000; ++i) wide += "\"k" + std::to_string(i) + "\":0,";
  wide += "\"k0\":1}";
  auto parsed = parse_json(wide);
  ASSERT_TRUE(parsed);
  auto refused = refuse_repeated_keys(*parsed);
  ASSERT_FALSE(refused);
  // The text ends in "k0":1} and so the repeated key's closing quote is three characters before
  // the final brace, whose column is wide.size().
  EXPECT_EQ(refused.error().position, (JsonPosition{1, wide.size() - 3}));
}

TEST(StrictJson, LimitsDepthAndSize) {
  std::string deep(200, '[');
  deep += std::string(200, ']');
  // The 400 bytes are far below max_bytes, so only the depth can fail: 128 open brackets are
  // allowed and the 129th, in column 129, is refused.
  auto too_deep = parse_json(deep, {.max_bytes = 1 << 20, .max_depth = 128});
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().reason, "json_too_deep");
  EXPECT_EQ(too_deep.error().position, (JsonPosition{1, 129}));

  auto too_large = parse_json(R"({"count":1})", {.max_bytes = 5, .max_depth = 128});
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().reason, "json_too_large");
}

TEST(StrictJson, ReadsIntegersExactlyAndInRange) {
  struct Case {
    std::string text;
    bool accepted;
    std::int64_t value;
  };
  // The two ends of the int64 range must come back exactly, and one above the maximum is refused,
  // not wrapped. 1e3 is refused although its value is whole: the way the number is written
  // decides.
  const std::vector<Case> cases = {
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", false, 0},
      {"-0.5", false, 0},
      {"1e3", false, 0},
      {"true", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_json(c.text);
    // All of these are valid JSON, so parsing succeeds and the refusal must come from read_i64.
    ASSERT_TRUE(parsed);
    auto value = read_i64(*parsed);
    ASSERT_EQ(value.has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(*value, c.value);
    }
  }
  auto byte = parse_json("256");
  ASSERT_TRUE(byte);
  // The bounds are inclusive limits set by the caller: 256 fits a u64 but is one above 255.
  EXPECT_FALSE(read_u64(*byte, 0, 255));
}

}  // namespace
}  // namespace vornai_vizez_desktop::platform
