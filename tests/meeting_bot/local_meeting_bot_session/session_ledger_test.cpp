/*
 * Checks the ledger's text format and the rules for its values. A golden JSON file and the record
 * from valid_ledger describe the same session, so a case edits the text, the record or both and
 * compares the outcome. Text of the wrong form gets one general code, while a record that can be
 * read goes through ordered value rules, which serializing applies too. A round trip ties both
 * directions together.
 */
#include "meeting_bot/local_meeting_bot_session/session_ledger.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "support/build_paths.hpp"
#include "support/session_world.hpp"
#include "support/file_tree.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

using testing::valid_ledger;

// The serializer's output is compared with these bytes exactly, so even a line break added at the
// end of the golden file would fail a test.
std::string golden_ledger() {
  const std::filesystem::path tests = test_support::build_paths::kTestsSource;
  return test_support::read_file(tests / "meeting_bot/local_meeting_bot_session/golden/ledger.json");
}

// Only the first match is replaced. A missing piece is reported as a failure, since the unchanged
// text would otherwise let a case test something other than its name says.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The golden record with one piece of its text replaced.
std::string ledger_with(std::string_view from, std::string_view to) {
  return replaced(golden_ledger(), from, to);
}

// Gives a case its own edited copy of the valid record. The fixed parameter type of the
// std::function lets callers pass lambdas that take auto&.
ActiveMeetingBotSessionLedger changed(const std::function<void(ActiveMeetingBotSessionLedger&)>& change) {
  auto ledger = valid_ledger();
  change(ledger);
  return ledger;
}

// Refusals fall in two groups. Wrong JSON, keys, types or number ranges give
// invalid_session_ledger; a readable record that breaks a value rule gives that rule's own code.
// Schema 2 is therefore a schema error, while 257, which does not fit in 8 bits, is malformed; cut
// to 8 bits it would pass as 1.
TEST(SessionLedger, ParsesTheRecordOrGivesOneCode) {
  const std::string golden = golden_ledger();
  // Trailing spaces are allowed, so padding changes nothing but the size: this text is read, and
  // one more space makes it too long. The golden text must not exceed the limit, or the unsigned
  // subtraction wraps around.
  const std::string padded_to_limit = golden + std::string(kSessionLedgerMaxBytes - golden.size(), ' ');
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<ActiveMeetingBotSessionLedger> read;
    std::string code;
  };
  // An optional field may be left out or be null, and both read as an empty optional. Key order
  // does not matter, but unknown and repeated keys are refused. A sequence of 18446744073709551616
  // is 2^64 and does not fit the type, so it is malformed. One less does fit and fails the
  // sequence rule instead, which makes 18446744073709551614 the largest accepted. The id keeps the
  // letter case it was written in.
  const std::vector<Case> cases = {
      {"the record", golden, valid_ledger(), ""},
      {"white space around it", " \n\t" + golden + "\r\n ", valid_ledger(), ""},
      {"exactly the size limit", padded_to_limit, valid_ledger(), ""},
      {"one byte beyond it", padded_to_limit + " ", std::nullopt, "invalid_session_ledger"},
      {"no bytes", "", std::nullopt, "invalid_session_ledger"},
      {"white space only", " ", std::nullopt, "invalid_session_ledger"},
      {"no failure code", ledger_with(R"(,"failureCode":"audio_route_lost")", ""),
       changed([](auto& l) { l.failure_code.reset(); }), ""},
      {"no source id", ledger_with(R"("applicationSourceId":"process:4321:1a2b3c",)", ""),
       changed([](auto& l) { l.application_source_id.reset(); }), ""},
      {"both null", ledger_with(R"("process:4321:1a2b3c")", "null"),
       changed([](auto& l) { l.application_source_id.reset(); }), ""},
      {"an enumeration as an object", ledger_with(R"("service":"teams")", R"("service":{"teams":null})"),
       valid_ledger(), ""},
      {"keys in another order",
       replaced(ledger_with(R"("schemaVersion":1,)", ""), R"("sequence":41)", R"("sequence":41,"schemaVersion":1)"),
       valid_ledger(), ""},
      {"schema 2", ledger_with(R"("schemaVersion":1)", R"("schemaVersion":2)"), std::nullopt,
       "invalid_session_ledger_schema"},
      {"schema beyond 8 bits", ledger_with(R"("schemaVersion":1)", R"("schemaVersion":257)"), std::nullopt,
       "invalid_session_ledger"},
      {"schema as a fraction", ledger_with(R"("schemaVersion":1)", R"("schemaVersion":1.0)"), std::nullopt,
       "invalid_session_ledger"},
      {"an unknown key", ledger_with(R"("sequence":41)", R"("sequence":41,"extra":null)"), std::nullopt,
       "invalid_session_ledger"},
      {"a repeated key", ledger_with(R"("sequence":41)", R"("sequence":41,"sequence":41)"), std::nullopt,
       "invalid_session_ledger"},
      {"a missing required key", ledger_with(R"(,"sequence":41)", ""), std::nullopt, "invalid_session_ledger"},
      {"trailing text", golden + "x", std::nullopt, "invalid_session_ledger"},
      {"a second object", golden + golden, std::nullopt, "invalid_session_ledger"},
      {"a byte-order mark", "\xEF\xBB\xBF" + golden, std::nullopt, "invalid_session_ledger"},
      {"an array", "[" + golden + "]", std::nullopt, "invalid_session_ledger"},
      {"an unknown service", ledger_with(R"("service":"teams")", R"("service":"Teams")"), std::nullopt,
       "invalid_session_ledger"},
      {"a warning that is no failure code", ledger_with(R"(["leave_failed"])", R"(["leave"])"), std::nullopt,
       "invalid_session_ledger"},
      {"a source id of the wrong type", ledger_with(R"("process:4321:1a2b3c")", "7"), std::nullopt,
       "invalid_session_ledger"},
      {"a deep value",
       ledger_with(R"("failureCode":"audio_route_lost")",
                   R"("failureCode":)" + std::string(200, '[') + std::string(200, ']')),
       std::nullopt, "invalid_session_ledger"},
      {"a sequence beyond 64 bits", ledger_with(R"("sequence":41)", R"("sequence":18446744073709551616)"), std::nullopt,
       "invalid_session_ledger"},
      {"a generation with a fraction", ledger_with(R"("generation":7)", R"("generation":7.5)"), std::nullopt,
       "invalid_session_ledger"},
      {"a negative generation", ledger_with(R"("generation":7)", R"("generation":-7)"), std::nullopt,
       "invalid_session_ledger"},
      {"state STOPPED", ledger_with(R"("JOINED")", R"("STOPPED")"), std::nullopt, "invalid_session_ledger_state"},
      {"state IDLE", ledger_with(R"("JOINED")", R"("IDLE")"), std::nullopt, "invalid_session_ledger_state"},
      {"state EXPIRED", ledger_with(R"("JOINED")", R"("EXPIRED")"), std::nullopt, "invalid_session_ledger_state"},
      {"state FAILED", ledger_with(R"("JOINED")", R"("FAILED")"),
       changed([](auto& l) { l.state = LocalMeetingBotSessionState::Failed; }), ""},
      {"state LEAVING", ledger_with(R"("JOINED")", R"("LEAVING")"),
       changed([](auto& l) { l.state = LocalMeetingBotSessionState::Leaving; }), ""},
      {"four warnings",
       ledger_with(R"(["leave_failed"])",
                   R"(["leave_failed","leave_failed","browser_cleanup_failed","audio_restore_failed"])"),
       std::nullopt, "invalid_session_ledger_warning"},
      {"three warnings",
       ledger_with(R"(["leave_failed"])", R"(["audio_restore_failed","leave_failed","leave_failed"])"),
       changed([](auto& l) {
         // Order and repeats are kept as written. Repeats also count towards the limit of three:
         // the case with four entries is refused although it names only three different codes.
         l.warning_codes = {MeetingBotFailureCode::AudioRestoreFailed, MeetingBotFailureCode::LeaveFailed,
                            MeetingBotFailureCode::LeaveFailed};
       }),
       ""},
      {"a failure code as a warning", ledger_with(R"(["leave_failed"])", R"(["reconnect_exhausted"])"), std::nullopt,
       "invalid_session_ledger_warning"},
      {"sequence 0", ledger_with(R"("sequence":41)", R"("sequence":0)"), std::nullopt, "invalid_session_sequence"},
      {"the largest sequence", ledger_with(R"("sequence":41)", R"("sequence":18446744073709551615)"), std::nullopt,
       "invalid_session_sequence"},
      {"the sequence below it", ledger_with(R"("sequence":41)", R"("sequence":18446744073709551614)"),
       changed([](auto& l) { l.sequence = UINT64_MAX - 1; }), ""},
      {"generation 0", ledger_with(R"("generation":7)", R"("generation":0)"), std::nullopt,
       "invalid_session_generation"},
      {"an id of another shape", ledger_with("-79ef-", "_79ef-"), std::nullopt, "invalid_session_id"},
      {"an id in upper case",
       ledger_with("018bcfe5-687b-79ef-b7aa-12542c21d8af", "018BCFE5-687B-79EF-B7AA-12542C21D8AF"),
       changed([](auto& l) { l.session_id = "018BCFE5-687B-79EF-B7AA-12542C21D8AF"; }), ""},
      {"a bad source id", ledger_with("process:4321:", "process:0:"), std::nullopt, "invalid_application_source_id"},
      // The rules run in their order: the schema before the id, the sequence before the state.
      {"schema and id both bad",
       ledger_with(R"("schemaVersion":1,"sessionId":"018bcfe5)", R"("schemaVersion":0,"sessionId":"x18bcfe5)"),
       std::nullopt, "invalid_session_ledger_schema"},
      {"sequence and state both bad",
       replaced(ledger_with(R"("state":"JOINED")", R"("state":"CANCELLED")"), R"("sequence":41)", R"("sequence":0)"),
       std::nullopt, "invalid_session_sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_session_ledger(c.bytes);
    if (c.read) {
      // Ends the whole test at the first wrong case, because a failed result has no record to
      // compare; the trace names the case.
      ASSERT_TRUE(parsed) << parsed.error().code;
      EXPECT_EQ(*parsed, *c.read);
    } else {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error().code, c.code);
    }
  }
}

// From schema to state, a case breaks two neighbouring rules, so its code shows which one is
// checked first. The order is schema, id, generation, sequence, source id, state, warnings.
// Swapping two checks would change the code that callers see for a record with several faults.
TEST(SessionLedger, ChecksTheRulesInTheirOrder) {
  struct Case {
    std::string name;
    ActiveMeetingBotSessionLedger ledger;
    std::string code;  // empty: valid
  };
  const std::vector<Case> cases = {
      {"valid", valid_ledger(), ""},
      {"schema first", changed([](auto& l) {
         l.schema_version = 2;
         l.session_id = "x";
       }),
       "invalid_session_ledger_schema"},
      {"then the id", changed([](auto& l) {
         // One character short and without hyphens; the golden id has 36 characters in five
         // groups.
         l.session_id = std::string(35, 'a');
         l.generation = 0;
       }),
       "invalid_session_id"},
      {"then the generation", changed([](auto& l) {
         l.generation = 0;
         l.sequence = 0;
       }),
       "invalid_session_generation"},
      {"then the sequence", changed([](auto& l) {
         l.sequence = UINT64_MAX;
         l.application_source_id = "bad";
       }),
       "invalid_session_sequence"},
      {"then the source id", changed([](auto& l) {
         l.application_source_id = "process:1:";
         l.state = LocalMeetingBotSessionState::Stopped;
       }),
       "invalid_application_source_id"},
      {"then the state", changed([](auto& l) {
         l.state = LocalMeetingBotSessionState::StoppedWithWarnings;
         l.warning_codes = {MeetingBotFailureCode::JoinRejected};
       }),
       "invalid_session_ledger_state"},
      {"then the warnings", changed([](auto& l) { l.warning_codes = {MeetingBotFailureCode::JoinRejected}; }),
       "invalid_session_ledger_warning"},
      {"the earliest warning code", changed([](auto& l) {
         // LeaveFailed is allowed as a warning, so the refusal comes from the second entry: the
         // check has to go through the whole list.
         l.warning_codes = {MeetingBotFailureCode::LeaveFailed, MeetingBotFailureCode::ReconnectExhausted};
       }),
       "invalid_session_ledger_warning"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto validated = validate_session_ledger(c.ledger);
    // Serializing applies the same rules and gives the same code, so a refused record yields no
    // bytes to write.
    auto serialized = serialize_session_ledger(c.ledger);
    if (c.code.empty()) {
      EXPECT_TRUE(validated) << validated.error().code;
      EXPECT_TRUE(serialized) << serialized.error().code;
    } else {
      ASSERT_FALSE(validated);
      EXPECT_EQ(validated.error().code, c.code);
      ASSERT_FALSE(serialized);
      EXPECT_EQ(serialized.error().code, c.code);
    }
  }
}

TEST(SessionLedger, WritesTheCompactRecordThatReadsBackTheSame) {
  auto bytes = serialize_session_ledger(valid_ledger());
  ASSERT_TRUE(bytes) << bytes.error().code;
  // Key order, spacing and spelling are all part of the format here. A deliberate change to any of
  // them needs a new golden file.
  EXPECT_EQ(*bytes, golden_ledger());

  const std::vector<ActiveMeetingBotSessionLedger> records = {
      valid_ledger(),
      changed([](auto& l) {
        l.application_source_id.reset();
        l.failure_code.reset();
        l.warning_codes.clear();
        // Both numbers stand at their upper ends: a generation may be UINT64_MAX, while a sequence
        // stops one below it.
        l.sequence = UINT64_MAX - 1;
        l.generation = UINT64_MAX;
      }),
  };
  for (const auto& record : records) {
    auto written = serialize_session_ledger(record);
    ASSERT_TRUE(written) << written.error().code;
    // Numbers have to stay 64-bit integers both ways. A double has 53 bits of precision and would
    // round 18446744073709551614 up to 2^64.
    auto read = parse_session_ledger(*written);
    ASSERT_TRUE(read) << read.error().code << " " << *written;
    EXPECT_EQ(*read, record);
  }
  auto without = serialize_session_ledger(records[1]);
  ASSERT_TRUE(without);
  // Empty optionals are written as null, not left out, and an empty list as []. The closing brace
  // in the second search also fixes sequence as the last key.
  EXPECT_NE(without->find(R"("applicationSourceId":null,"warningCodes":[])"), std::string::npos) << *without;
  EXPECT_NE(without->find(R"("failureCode":null,"sequence":18446744073709551614})"), std::string::npos) << *without;
}

// An accepted id is "process:", a decimal number from 1 to 4294967295, a colon and 1 to 16
// lowercase hex digits. The number may have one plus sign and leading zeros, so +0012 counts as
// 12, but +0 is still zero and refused. 4294967296 is 2^32, one too many, and the much longer
// number must not wrap into range either. The hex part may be zero; 17 digits are refused for
// length.
TEST(SessionLedger, AcceptsOnlyProcessSourceIds) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"process:+0012:00ab", true},
      {"process:4321:1a2b3c", true},
      {"process:4294967295:0123456789abcdef", true},
      {"process:1:0", true},
      {"process:0:1", false},
      {"process:+0:1", false},
      {"process:1:", false},
      {"process:1:A", false},
      {"process:1:1:1", false},
      {"process:4294967296:1", false},
      {"process:99999999999999999999:1", false},
      {"process:1:0123456789abcdef0", false},
      {"process:1:g", false},
      {"process::1", false},
      {"process:+:1", false},
      {"process:++1:1", false},
      {"process:-1:1", false},
      {"process: 1:1", false},
      {"Process:1:1", false},
      {"thread:1:1", false},
      {"process:1", false},
      {"process", false},
      {"", false},
  };
  for (const auto& [text, accepted] : cases) {
    EXPECT_EQ(is_valid_application_source_id(text), accepted) << text;
  }
}

}  // namespace
}  // namespace vornai_vizez_desktop::meeting_bot
