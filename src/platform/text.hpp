#pragma once

#include <string>
#include <string_view>

namespace vornai_vizez_desktop::platform {

// ASCII-only text rules: the program's wire formats fold and trim ASCII only, never by locale.
constexpr bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
constexpr bool is_ascii_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim_ascii_space(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
std::string ascii_lowercase(std::string_view text);
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace vornai_vizez_desktop::platform
