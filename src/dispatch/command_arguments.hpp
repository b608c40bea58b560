#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace vornai_vizez_desktop::host {

// Reading one JSON argument of a command. A failure's text is the channel's own:
// "invalid args `<key>` for command `<command>`: <reason>".
class CommandArguments {
 public:
  CommandArguments(std::string_view command, const nlohmann::json& arguments)
      : command_(command), arguments_(arguments) {}

  Result<std::string> text(std::string_view key) const;
  // Any JSON number, as a 64-bit float: 100 and 100.0 alike; "100" fails.
  Result<double> number(std::string_view key) const;
  // A JSON integer from 0 to 2^64 - 1; a fraction or a negative value fails.
  Result<std::uint64_t> unsigned_integer(std::string_view key) const;
  // The raw value, for records whose own decoders check them.
  Result<const nlohmann::json*> value(std::string_view key) const;
  // An enumeration value (see read_variant): the index of its wire string.
  Result<std::size_t> variant(std::string_view key, std::span<const std::string_view> wire_strings) const;

  // A failure of `key` with the given reason, for decoders of records and enumerations.
  Error invalid(std::string_view key, std::string_view reason) const;
  std::string_view command() const { return command_; }

 private:
  std::string command_;
  const nlohmann::json& arguments_;
};

// What a JSON reader says of a value it did not expect: "string \"100\"", "integer `-1`", "map".
std::string describe_unexpected(const nlohmann::json& value);

// The accepted names of a refusal: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_one_of(std::span<const std::string_view> names);

// An enumeration value as a page may write it: a JSON string that is exactly one of `wire_strings`, or an object
// whose only key is one and whose value is null. Gives the index of the wire string, or the reason for a refusal
// ("unknown variant `Zoom`, expected one of `zoom`, `google_meet`, `teams`").
std::expected<std::size_t, std::string> read_variant(const nlohmann::json& value,
                                                     std::span<const std::string_view> wire_strings);

}  // namespace vornai_vizez_desktop::host
