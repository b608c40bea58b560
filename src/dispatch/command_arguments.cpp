/*
 * Looks up named values in the JSON arguments of a command and converts them to C++ types, wording
 * a refusal when the type or value does not fit. The typed readers of CommandArguments all go
 * through value, which reports a missing key, and then add their own type check. Refusals pass
 * through invalid, which puts the key and the command in front of the reason. describe_unexpected
 * and expected_one_of supply the two halves of such a reason.
 */
#include "dispatch/command_arguments.hpp"

#include <string>

namespace vornai_vizez_desktop::host {

std::string describe_unexpected(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    // dump gives the shortest text that reads back as the same number, so 1.5 stays "1.5";
    // std::to_string would give "1.500000".
    case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
    // Wrapping the text in a JSON value again makes dump add the quotes and escape any quotes or
    // control characters inside.
    case nlohmann::json::value_t::string: return "string " + nlohmann::json(value.get<std::string>()).dump();
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

std::string expected_one_of(std::span<const std::string_view> names) {
  auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
  if (names.size() == 1) return quoted(names[0]);
  if (names.size() == 2) return quoted(names[0]) + " or " + quoted(names[1]);
  std::string text = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : ", ") + quoted(names[i]);
  return text;
}

std::expected<std::size_t, std::string> read_variant(const nlohmann::json& value,
                                                     std::span<const std::string_view> wire_strings) {
  // Points into `value` in both accepted forms, so the name is not copied before the comparison.
  const std::string* given = nullptr;
  if (value.is_string()) {
    given = &value.get_ref<const std::string&>();
  } else if (value.is_object() && value.size() == 1) {
    // {"zoom": null} goes on with the name "zoom", while {"zoom": 1} is refused with "invalid
    // type: integer `1`, expected null".
    if (!value.begin().value().is_null()) {
      return std::unexpected("invalid type: " + describe_unexpected(value.begin().value()) + ", expected null");
    }
    given = &value.begin().key();
  } else if (value.is_object()) {
    return std::unexpected(std::string("invalid type: map, expected a map with a single key"));
  } else {
    return std::unexpected("invalid type: " + describe_unexpected(value) + ", expected a string");
  }
  // The index is the whole result, so a caller that maps it to an enumeration must keep its own
  // table in the order of `wire_strings`.
  for (std::size_t i = 0; i < wire_strings.size(); ++i) {
    if (wire_strings[i] == *given) return i;
  }
  return std::unexpected("unknown variant `" + *given + "`, expected " + expected_one_of(wire_strings));
}

Error CommandArguments::invalid(std::string_view key, std::string_view reason) const {
  return Error{"invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + std::string(reason)};
}

// The pointer leads into the caller's JSON, which this object holds by reference, and is valid
// only as long as that JSON is. A key whose value is null counts as present; arguments that are
// not an object count as lacking the key.
Result<const nlohmann::json*> CommandArguments::value(std::string_view key) const {
  if (arguments_.is_object()) {
    auto found = arguments_.find(key);
    if (found != arguments_.end()) return &*found;
  }
  return std::unexpected(invalid(key, "command " + command_ + " missing required key " + std::string(key)));
}

Result<std::size_t> CommandArguments::variant(std::string_view key,
                                              std::span<const std::string_view> wire_strings) const {
  const auto* v = TRY(value(key));
  auto index = read_variant(*v, wire_strings);
  // read_variant knows neither key nor command, so its reason is wrapped here. A missing key has
  // already left through TRY with its full text.
  if (!index) return std::unexpected(invalid(key, index.error()));
  return *index;
}

Result<std::string> CommandArguments::text(std::string_view key) const {
  const auto* v = TRY(value(key));
  if (!v->is_string()) return std::unexpected(invalid(key, "invalid type: " + describe_unexpected(*v) + ", expected a string"));
  return v->get<std::string>();
}

Result<double> CommandArguments::number(std::string_view key) const {
  const auto* v = TRY(value(key));
  // Accepts integers as well as fractions. An integer beyond 2^53 may be rounded by the conversion
  // to double.
  if (!v->is_number()) return std::unexpected(invalid(key, "invalid type: " + describe_unexpected(*v) + ", expected f64"));
  return v->get<double>();
}

Result<std::uint64_t> CommandArguments::unsigned_integer(std::string_view key) const {
  const auto* v = TRY(value(key));
  if (v->is_number_unsigned()) return v->get<std::uint64_t>();
  // A value built in code rather than parsed may hold a non-negative integer in signed form.
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
  // A negative integer has the right type but not the right range, hence "invalid value"; 1.5
  // falls to the next line as "invalid type".
  if (v->is_number_integer()) return std::unexpected(invalid(key, "invalid value: " + describe_unexpected(*v) + ", expected u64"));
  return std::unexpected(invalid(key, "invalid type: " + describe_unexpected(*v) + ", expected u64"));
}

}  // namespace vornai_vizez_desktop::host
