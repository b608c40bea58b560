/*
 * Splits a link into its parts in one pass from left to right and joins them again on request. The
 * text is cleaned first, then cut into scheme, credentials, host, port, path, query and fragment,
 * and the helpers bring each raw part into serialised form, so href() joins strings without
 * encoding anything. A host is percent-decoded, mapped to ASCII, checked for forbidden bytes and
 * then, if its last label is a number, read as IPv4; the order matters, as each step judges what
 * the one before it produced. A failed step gives an empty result. The one shared state is an ICU
 * handle, opened on first need.
 */
#include "meeting_bot/whatwg_url.hpp"

#include <unicode/uidna.h>

#include <array>
#include <memory>
#include <vector>

#include "platform/text.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

struct SpecialScheme {
  std::string_view name;
  std::uint16_t default_port;
};
// "file" is special too, but reads hosts and paths its own way; no meeting link uses it, so it is read to its
// scheme only.
constexpr std::array<SpecialScheme, 5> kSpecialSchemes = {{
    {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21},
}};

// Doubles as the test for a special scheme: with nothing returned, the URL is read no further than
// its scheme. The match is exact, so the caller lower-cases first.
std::optional<std::uint16_t> default_port_of(std::string_view scheme) {
  for (const auto& special : kSpecialSchemes) {
    if (special.name == scheme) return special.default_port;
  }
  return std::nullopt;
}

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The -1 makes this a test as well as a conversion. The IPv4 reader also compares the result with
// its radix, which refuses an 8 in octal or an "a" in decimal.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The percent-encode sets, each a superset of the one before it, as bytes: every byte of a non-ASCII code point is
// encoded in all of them.
enum class EncodeSet { Fragment, SpecialQuery, Path, Userinfo };

// "%" is in none of the lists, so an escape already in the link passes unchanged and is not
// encoded twice. The lists are not interchangeable: the query one takes # and ' but leaves the
// backtick, the fragment one takes the backtick but leaves #.
bool in_encode_set(unsigned char byte, EncodeSet set) {
  if (byte < 0x20 || byte > 0x7E) return true;
  const std::string_view fragment = " \"<>`";
  const std::string_view special_query = " \"#<>'";
  const std::string_view path = " \"#<>?`{}";
  const std::string_view userinfo = " \"#<>?`{}/:;=@[\\]^|";
  switch (set) {
    case EncodeSet::Fragment:
      return fragment.find(static_cast<char>(byte)) != std::string_view::npos;
    case EncodeSet::SpecialQuery:
      return special_query.find(static_cast<char>(byte)) != std::string_view::npos;
    case EncodeSet::Path:
      return path.find(static_cast<char>(byte)) != std::string_view::npos;
    case EncodeSet::Userinfo:
      return userinfo.find(static_cast<char>(byte)) != std::string_view::npos;
  }
  return true;
}

// Works byte by byte, so a multi-byte character gives the same result whole or in single bytes: é
// is C3 A9 in UTF-8 and becomes %C3%A9.
void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  static constexpr std::string_view kHex = "0123456789ABCDEF";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (in_encode_set(byte, set)) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
}

// Decodes once and does not read its own output again: "%2541" gives "%41". A "%" without two hex
// digits after it is kept as it stands.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// An IPv4 part: decimal, "0" then octal, or "0x" then hex (an empty hex part is 0). Values past 2^32 are
// clamped, since any such value fails the range check anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && (part.starts_with("0x") || part.starts_with("0X"))) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part.front() == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  // High enough that a clamped value still fails the caller's range check, and low enough that
  // 2^40 * 16 + 15 fits in 64 bits, so a very long part cannot wrap round to a small number.
  constexpr std::uint64_t kClamp = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (char c : part) {
    const int digit = hex_value(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = std::min(value * radix + digit, kClamp);
  }
  return value;
}

// Gives at least one part, even for empty text, so callers may use back() unchecked. "a." gives
// "a" and an empty part. The parts are views into `text`, which must outlive them.
std::vector<std::string_view> split_on_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// Decides whether a host has to be an IPv4 address. "a.1" and "a.0x" count, "1.a" does not; one
// trailing dot is ignored.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_on_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split_on_dots(domain);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part fills the bytes the earlier ones leave. "127.1" has two parts, so the last must
  // be below 2^24, and 1 + (127 << 24) is written 127.0.0.1.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

// Reads the text between the brackets into eight 16-bit pieces and writes them back in short form.
// `piece` is the next index to fill; `compress`, once a "::" was seen, is the index of the first
// piece after it.
std::optional<std::string> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t at = 0;
  auto c = [&](std::size_t offset = 0) -> int {
    return at + offset < input.size() ? static_cast<unsigned char>(input[at + offset]) : -1;
  };
  if (c() == ':') {
    if (c(1) != ':') return std::nullopt;
    at += 2;
    // The "::" itself counts as one zero piece, so it cannot stand for none: eight written pieces
    // and a "::" together run into the limit of 8.
    compress = ++piece;
  }
  while (c() != -1) {
    if (piece == 8) return std::nullopt;
    if (c() == ':') {
      if (compress) return std::nullopt;
      ++at;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && c() != -1 && hex_value(static_cast<char>(c())) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<char>(c())));
      ++at;
      ++length;
    }
    if (c() == '.') {
      if (length == 0) return std::nullopt;
      // The digits were read as hex, but the dot shows that they begin an embedded IPv4 address,
      // so step back and read them as decimal. The address fills two pieces, so at most six may
      // come before it.
      at -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c() != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++at;
          } else {
            return std::nullopt;
          }
        }
        if (c() == -1 || !is_ascii_digit(static_cast<char>(c()))) return std::nullopt;
        while (c() != -1 && is_ascii_digit(static_cast<char>(c()))) {
          const unsigned number = static_cast<unsigned>(c() - '0');
          // A digit after a leading 0 is refused, unlike in a plain IPv4 host, where the 0 means
          // octal.
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            *ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++at;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (c() == ':') {
      ++at;
      // A single ":" must have something after it: "1:" fails here, while the second ":" of "1::"
      // is taken as the compression in the next round.
      if (c() == -1) return std::nullopt;
    } else if (c() != -1) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces read after the "::" to the end, last one first, leaving zeros in the gap.
    // For "1::8", `piece` is 3 and `compress` is 2, so one swap takes the 8 from index 2 to index
    // 7.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }

  // The first longest run of two or more zero pieces is written "::".
  std::optional<std::size_t> zeros_at;
  // Starts at 1 so that a lone zero piece is written as "0". The strict comparison below keeps the
  // first of two equal runs.
  std::size_t zeros_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > zeros_length) {
      zeros_at = i;
      zeros_length = end - i;
    }
    i = end;
  }
  static constexpr std::string_view kHex = "0123456789abcdef";
  std::string out = "[";
  for (std::size_t i = 0; i < 8; ++i) {
    if (zeros_at && i == *zeros_at) {
      // The piece before the run has already written its ":", so one more completes the "::"; at
      // index 0 there is none before it. 1:0:0:0:0:0:0:8 is built from "1:", ":" and "8".
      out += i == 0 ? "::" : ":";
      i += zeros_length - 1;
      continue;
    }
    std::string hex;
    for (unsigned value = address[i]; value != 0 || hex.empty(); value >>= 4) hex.insert(hex.begin(), kHex[value & 0xF]);
    out += hex;
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// Keeps a domain with a Punycode label off the ASCII shortcut, since such a label has to be
// decoded and validated.
bool has_xn_label(std::string_view domain) {
  for (std::string_view label : split_on_dots(domain)) {
    if (platform::starts_with_ignoring_ascii_case(label, "xn--")) return true;
  }
  return false;
}

// UTS #46 ToASCII as the URL Standard sets it: nontransitional, CheckBidi and CheckJoiners on, STD3 rules off;
// CheckHyphens and VerifyDnsLength off, so the hyphen and length errors do not count.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  // The Standard's own shortcut: such a domain maps to its ASCII lower case.
  if (ascii && !has_xn_label(domain)) return platform::ascii_lowercase(domain);

  // An opened UIDNA is immutable and may be used from any thread.
  static const std::unique_ptr<UIDNA, decltype(&uidna_close)> idna = [] {
    UErrorCode opened = U_ZERO_ERROR;
    UIDNA* made = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &opened);
    return std::unique_ptr<UIDNA, decltype(&uidna_close)>(U_SUCCESS(opened) ? made : nullptr, &uidna_close);
  }();
  // A failed opening is kept for the life of the process, so later domains that need the mapping
  // fail too; those on the ASCII shortcut do not get here.
  if (!idna) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // Only a first guess at the size: on overflow ICU reports the length it needs, and the second
  // attempt uses exactly that.
  std::string out(domain.size() * 4 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    status = U_ZERO_ERROR;
    const int32_t length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
                                                  out.data(), static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0 && length > 0) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                  UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                  UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    // ICU reports faults of the name itself in info.errors and not in `status`, so both need
    // checking.
    if ((info.errors & ~kIgnored) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

bool is_forbidden_domain_byte(unsigned char byte) {
  if (byte <= 0x20 || byte == 0x7F) return true;
  return std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(byte)) != std::string_view::npos;
}

std::optional<std::string> parse_host(std::string_view input) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  const std::string domain = percent_decode(input);
  // The Standard decodes with replacement; a replacement character is never valid in a domain, so invalid UTF-8
  // fails here at once.
  if (!platform::is_valid_utf8(domain)) return std::nullopt;
  auto ascii = domain_to_ascii(domain);
  // The mapping can leave nothing: a host of soft hyphens alone becomes empty.
  if (!ascii || ascii->empty()) return std::nullopt;
  // Checked after decoding and mapping, so that an escaped delimiter is caught as well: "a%2Fb"
  // has become "a/b" and fails.
  for (char c : *ascii) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return std::nullopt;
  }
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

bool is_single_dot(std::string_view segment) {
  return segment == "." || platform::equals_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot(std::string_view segment) {
  return segment == ".." || platform::equals_ignoring_ascii_case(segment, ".%2e") ||
         platform::equals_ignoring_ascii_case(segment, "%2e.") ||
         platform::equals_ignoring_ascii_case(segment, "%2e%2e");
}

// The path of a special URL: "/" and "\" both separate, dot segments are resolved as they are read.
std::string parse_path(std::string_view text) {
  // Drops one separator, since the join below writes "/" before each segment. A second one stays
  // as an empty segment, so "//a" keeps both.
  if (text.starts_with('/') || text.starts_with('\\')) text.remove_prefix(1);
  std::vector<std::string> segments;
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(text.find_first_of("/\\", start), text.size());
    const std::string_view segment = text.substr(start, end - start);
    const bool last = end == text.size();
    if (is_double_dot(segment)) {
      // With nothing left to remove, ".." stays at the root.
      if (!segments.empty()) segments.pop_back();
      // A closing dot segment leaves an empty one, so "/a/.." gives "/". The last round thus
      // leaves at least one segment in each branch, and the path starts with "/" even for empty
      // text.
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      std::string encoded;
      append_encoded(encoded, segment, EncodeSet::Path);
      segments.push_back(std::move(encoded));
    }
    if (last) break;
    start = end + 1;
  }
  std::string path;
  for (const auto& segment : segments) path += '/' + segment;
  return path;
}

}  // namespace

std::optional<std::uint16_t> WhatwgUrl::effective_port() const {
  if (port) return port;
  return default_port_of(scheme);
}

// Writes the fields as they are, so they must already be encoded. Empty credentials leave no "@",
// but a query or fragment that is present and empty still writes its "?" or "#".
std::string WhatwgUrl::href() const {
  std::string out = scheme + "://";
  if (!username.empty() || !password.empty()) {
    out += username;
    if (!password.empty()) out += ':' + password;
    out += '@';
  }
  out += host.value_or("");
  if (port) out += ':' + std::to_string(*port);
  out += path;
  if (query) out += '?' + *query;
  if (fragment) out += '#' + *fragment;
  return out;
}

std::optional<WhatwgUrl> parse_whatwg_url(std::string_view raw) {
  if (!platform::is_valid_utf8(raw)) return std::nullopt;
  // Leading and trailing C0 controls and spaces are trimmed, tabs and line breaks removed anywhere.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  // The views below point into this copy; the returned URL owns its strings and does not depend on
  // it.
  std::string input;
  input.reserve(raw.size());
  for (char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }

  if (input.empty() || !is_ascii_alpha(input.front())) return std::nullopt;
  const std::size_t colon = input.find_first_not_of(
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
  // "example.com/x" stops at the "/" and fails, but "example.com:443" passes with "example.com" as
  // its scheme, since dots are allowed there.
  if (colon == std::string::npos || input[colon] != ':') return std::nullopt;
  WhatwgUrl url;
  url.scheme = platform::ascii_lowercase(std::string_view(input).substr(0, colon));
  const auto default_port = default_port_of(url.scheme);
  // Success with no host set, so a caller must check the scheme or the host before it uses the
  // other fields.
  if (!default_port) return url;

  std::string_view rest = std::string_view(input).substr(colon + 1);
  // Any run of "/" and "\" before the authority, none included ("https:host").
  rest.remove_prefix(std::min(rest.find_first_not_of("/\\"), rest.size()));
  const std::size_t authority_end = std::min(rest.find_first_of("/?#\\"), rest.size());
  std::string_view authority = rest.substr(0, authority_end);
  rest.remove_prefix(authority_end);

  // Credentials end at the last "@"; the first ":" before it starts the password.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    // "u:p:q@h" gives the username "u" and the password "p%3Aq"; in "u@v@h" the first "@" becomes
    // %40 in the username.
    bool in_password = false;
    for (char c : authority.substr(0, at)) {
      if (c == ':' && !in_password) {
        in_password = true;
        continue;
      }
      append_encoded(in_password ? url.password : url.username, std::string_view(&c, 1), EncodeSet::Userinfo);
    }
    authority.remove_prefix(at + 1);
  }

  // The port starts at the first ":" outside brackets.
  std::size_t port_colon = std::string_view::npos;
  // Keeps the colons of an IPv6 address from being taken for the port's: "[::1]:8080" splits after
  // the "]".
  bool in_brackets = false;
  for (std::size_t i = 0; i < authority.size() && port_colon == std::string_view::npos; ++i) {
    if (authority[i] == '[') in_brackets = true;
    if (authority[i] == ']') in_brackets = false;
    if (authority[i] == ':' && !in_brackets) port_colon = i;
  }
  const std::string_view host_text = authority.substr(0, port_colon);
  if (host_text.empty()) return std::nullopt;
  url.host = parse_host(host_text);
  if (!url.host) return std::nullopt;
  if (port_colon != std::string_view::npos) {
    const std::string_view digits = authority.substr(port_colon + 1);
    std::uint32_t value = 0;
    for (char c : digits) {
      if (!is_ascii_digit(c)) return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      // Checked after each digit, so `value` stays below 655360 and a long run of digits cannot
      // overflow.
      if (value > 65535) return std::nullopt;
    }
    if (!digits.empty() && value != *default_port) url.port = static_cast<std::uint16_t>(value);
  }

  const std::size_t path_end = std::min(rest.find_first_of("?#"), rest.size());
  url.path = parse_path(rest.substr(0, path_end));
  rest.remove_prefix(path_end);
  const std::size_t hash = rest.find('#');
  if (rest.starts_with('?')) {
    url.query.emplace();
    // The count leaves out the "?" and stops before the "#": in "?a=1#x" the hash is at 4, so
    // three characters are taken.
    append_encoded(*url.query, rest.substr(1, hash == std::string_view::npos ? hash : hash - 1), EncodeSet::SpecialQuery);
  }
  if (hash != std::string_view::npos) {
    url.fragment.emplace();
    append_encoded(*url.fragment, rest.substr(hash + 1), EncodeSet::Fragment);
  }
  return url;
}

}  // namespace vornai_vizez_desktop::meeting_bot
