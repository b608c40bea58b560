/*
 * Turns page messages into commands and results into replies. An incoming text passes a size
 * check, then a nesting scan, and only then the parser, so the recursive step sees bounded input.
 * Failures come back as error codes; replies are single-line JSON.
 */
#include "shell/command_message.hpp"

#include <algorithm>

namespace vornai_vizez_desktop::shell {

namespace {

// Counted on the text, outside strings, so that a deep message is refused before the parser recurses into it.
bool nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      // Just the one character after a backslash is skipped: \" keeps the string open, while \\"
      // closes it.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') in_string = true;
    if (c == '[' || c == '{') {
      // With a limit of 64, the 64th nested opener passes and the 65th is refused.
      if (++depth > limit) return false;
    }
    // The guard keeps a stray closer from wrapping the unsigned depth; mismatched brackets are
    // left to the parser.
    if ((c == ']' || c == '}') && depth > 0) --depth;
  }
  return true;
}

}  // namespace

Result<void> check_command_message_length(std::size_t utf16_code_units) {
  if (utf16_code_units > kCommandMessageMaxBytes) return fail("command_message_too_large");
  return {};
}

Result<CommandMessage> decode_command_message(std::string_view text) {
  if (text.size() > kCommandMessageMaxBytes) return fail("command_message_too_large");
  if (!nesting_within(text, kCommandMessageMaxDepth)) return fail("command_message_too_deep");
  // The last argument turns exceptions off, so malformed text yields a discarded value.
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return fail("command_message_invalid");
  auto command = parsed.find("command");
  auto arguments = parsed.find("args");
  if (command == parsed.end() || !command->is_string() || arguments == parsed.end() || !arguments->is_object()) {
    return fail("command_message_invalid");
  }
  return CommandMessage{command->get<std::string>(), std::move(*arguments)};
}

std::string resolved_envelope(const nlohmann::ordered_json& value) {
  // The replace handler substitutes invalid UTF-8, where the default one would throw.
  return nlohmann::ordered_json{{"ok", true}, {"value", value}}.dump(-1, ' ', false,
                                                                     nlohmann::ordered_json::error_handler_t::replace);
}

std::string rejected_envelope(std::string_view text) {
  return nlohmann::json{{"ok", false}, {"error", std::string(text)}}.dump(-1, ' ', false,
                                                                          nlohmann::json::error_handler_t::replace);
}

bool valid_event_name(std::string_view name) {
  if (name.empty() || name.size() > kEventNameMaxLength) return false;
  return std::ranges::all_of(name, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

}  // namespace vornai_vizez_desktop::shell
