#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/error.hpp"

namespace vornai_vizez_desktop::shell {

// What a page may send in one command message; anything beyond is refused before it is parsed further.
inline constexpr std::size_t kCommandMessageMaxBytes = 1'048'576;
inline constexpr std::size_t kCommandMessageMaxDepth = 64;
inline constexpr std::size_t kEventPayloadMaxBytes = 262'144;
inline constexpr std::size_t kEventNameMaxLength = 128;

// One call as the injected page script posts it: {"command": name, "args": object}.
struct CommandMessage {
  std::string name;
  nlohmann::json arguments;
};

// Fails with "command_message_too_large", "command_message_too_deep" or "command_message_invalid".
Result<CommandMessage> decode_command_message(std::string_view text);

// The size check on a message still held as a script string, before it is converted: its UTF-8 form has at least
// one byte per UTF-16 code unit, so a longer string is refused as "command_message_too_large", as its text would be.
Result<void> check_command_message_length(std::size_t utf16_code_units);

// The reply the injected script unwraps: {"ok":true,"value":...} resolves the page's promise with the value,
// {"ok":false,"error":"..."} rejects it with the plain text.
std::string resolved_envelope(const nlohmann::ordered_json& value);
std::string rejected_envelope(std::string_view text);

// Event names a page may listen to or emit: 1 to 128 of A-Z a-z 0-9 - / : _.
bool valid_event_name(std::string_view name);

}  // namespace vornai_vizez_desktop::shell
