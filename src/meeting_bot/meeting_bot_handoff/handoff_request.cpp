/*
 * Turns the body of a handoff into a HandoffRequest in one forward pass, or refuses it whole.
 * read_handoff_request clears the request and runs a BodyReader, whose cursor at_ moves on as the
 * text is consumed. The first byte that does not fit makes the reading fail, and nothing recovers
 * after that. Fields are filled along the way, so a refusal can leave some of them set until the
 * request is cleared again. Only the shape is judged: an empty link passes, and so does a version
 * of 0.
 */
#include "meeting_bot/meeting_bot_handoff/handoff_request.hpp"

#include <array>
#include <cstddef>

#include "platform/secret.hpp"

namespace vornai_vizez_desktop::meeting_bot {
namespace {

// The order must match kKeys, because read casts an index found there straight to a Key: "service"
// is at index 2, which is Key::service.
enum class Key { schema_version, request_id, service, meeting_url };
constexpr std::array<std::string_view, 4> kKeys = {"schemaVersion", "requestId", "service", "meetingUrl"};

class BodyReader {
 public:
  explicit BodyReader(std::string_view text) : text_(text) {}

  bool read(HandoffRequest& request) {
    skip_space();
    if (!take('{')) return false;
    std::array<bool, kKeys.size()> seen{};
    // One buffer takes the key names in turn; read_string wipes it before each use, and finish
    // wipes it on the way out.
    platform::WipedString key;
    skip_space();
    if (peek() != '}') {
      for (;;) {
        skip_space();
        if (!read_string(key)) return finish(key, false);
        skip_space();
        if (!take(':')) return finish(key, false);
        skip_space();
        std::size_t index = 0;
        while (index < kKeys.size() && std::string_view(key) != kKeys[index]) ++index;
        // An unknown or repeated key makes the record unreadable, whatever its value.
        if (index == kKeys.size() || seen[index]) return finish(key, false);
        seen[index] = true;
        if (!read_value(static_cast<Key>(index), request)) return finish(key, false);
        skip_space();
        // The next turn needs another quoted key, so a comma right before the closing brace fails
        // in read_string.
        if (take(',')) continue;
        break;
      }
    }
    if (!take('}')) return finish(key, false);
    skip_space();
    // An empty object skips the loop and is refused here. As repeated keys were refused above,
    // passing means that each key came exactly once.
    for (bool present : seen) {
      if (!present) return finish(key, false);
    }
    return finish(key, at_ == text_.size());
  }

 private:
  bool finish(platform::WipedString& key, bool ok) {
    wipe(key);
    return ok;
  }

  // The cast keeps bytes of 0x80 and above positive, so -1 can only mean the end of the text.
  int peek() const { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_]) : -1; }
  bool take(char c) {
    if (peek() != static_cast<unsigned char>(c)) return false;
    ++at_;
    return true;
  }
  void skip_space() {
    while (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r') ++at_;
  }

  bool read_value(Key key, HandoffRequest& request) {
    switch (key) {
      case Key::schema_version: return read_small_unsigned(request.schema_version);
      case Key::request_id: return read_string(request.request_id);
      case Key::meeting_url: return read_string(request.meeting_url);
      case Key::service: return read_service(request.service);
    }
    return false;
  }

  // An enumeration as every reader of the session records takes it: its wire string, or an object whose only key
  // is the wire string and whose value is null.
  bool read_service(MeetingBotService& into) {
    platform::WipedString name;
    bool ok = false;
    if (take('{')) {
      skip_space();
      ok = read_string(name);
      skip_space();
      // Testing ok first stops the reading after a failed string. at_ may then lie one past the
      // end, where the substr in take_word would throw.
      ok = ok && take(':');
      skip_space();
      ok = ok && take_word("null");
      skip_space();
      ok = ok && take('}');
    } else {
      ok = read_string(name);
    }
    auto service = ok ? parse_meeting_bot_service(std::string_view(name)) : std::nullopt;
    wipe(name);
    if (!service) return false;
    // Written only once the name is recognised, so a refused name leaves the earlier value in
    // place.
    into = *service;
    return true;
  }

  bool take_word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // A JSON integer from 0 to 255 written without sign, fraction or exponent: a strict reader takes "-0" as a
  // negative integer and "1.0" or "1e0" as floating point, none of them an unsigned 8-bit value.
  bool read_small_unsigned(std::uint8_t& into) {
    if (peek() < '0' || peek() > '9') return false;
    unsigned value = 0;
    std::size_t digits = 0;
    while (peek() >= '0' && peek() <= '9') {
      if (digits == 1 && value == 0) return false;  // a leading zero is not JSON
      value = value * 10 + static_cast<unsigned>(peek() - '0');
      // Checked after each digit, so value stays below 2560 and cannot overflow however long the
      // number is: "256" is refused at 25 * 10 + 6.
      if (value > 255) return false;
      ++digits;
      ++at_;
    }
    if (peek() == '.' || peek() == 'e' || peek() == 'E') return false;
    into = static_cast<std::uint8_t>(value);
    return true;
  }

  // Takes exactly four digits of either case: "00e9" gives 0xE9. At the end of the text peek gives
  // -1, which fits no range and is refused.
  bool read_hex4(unsigned& into) {
    into = 0;
    for (int i = 0; i < 4; ++i) {
      int c = peek();
      unsigned digit = 0;
      if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
      else return false;
      into = into * 16 + digit;
      ++at_;
    }
    return true;
  }

  // Encodes one code point as UTF-8. The caller has already ruled out surrogates, and a joined
  // pair cannot exceed 0x10FFFF, so four bytes are enough. For 0xE9 the two-byte branch gives 0xC0
  // | 3 and 0x80 | 0x29, which is C3 A9.
  static void append_code_point(platform::WipedString& into, unsigned cp) {
    if (cp < 0x80) {
      into.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      into.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      into.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      into.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      into.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      into.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      into.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      into.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      into.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      into.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  bool read_escape(platform::WipedString& into) {
    int c = peek();
    // Moves on even at the end of the text, leaving at_ one past it; the default case then fails
    // at once.
    ++at_;
    switch (c) {
      case '"': into.push_back('"'); return true;
      case '\\': into.push_back('\\'); return true;
      case '/': into.push_back('/'); return true;
      case 'b': into.push_back('\b'); return true;
      case 'f': into.push_back('\f'); return true;
      case 'n': into.push_back('\n'); return true;
      case 'r': into.push_back('\r'); return true;
      case 't': into.push_back('\t'); return true;
      case 'u': break;
      default: return false;
    }
    unsigned unit = 0;
    if (!read_hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate with no high one before it
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      unsigned low = 0;
      if (!take('\\') || !take('u') || !read_hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      // Each half carries ten bits. For D83D DE00 that is 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    append_code_point(into, unit);
    return true;
  }

  // One UTF-8 sequence beginning at a byte of 0x80 or more: no overlong form, no surrogate, nothing past U+10FFFF.
  bool read_utf8(platform::WipedString& into) {
    auto lead = static_cast<unsigned char>(text_[at_]);
    std::size_t length = 0;
    // These bounds apply to the second byte alone, as it settles whether a sequence is overlong, a
    // surrogate or too large. ED A0 80 would be U+D800, and A0 is above the 9F allowed after ED.
    unsigned low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead >= 0xE1 && lead <= 0xEC) length = 3;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead >= 0xEE && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else return false;
    // Must come before the loop, which would otherwise index past the end when the body stops in
    // the middle of a sequence.
    if (text_.size() - at_ < length) return false;
    for (std::size_t i = 1; i < length; ++i) {
      auto next = static_cast<unsigned char>(text_[at_ + i]);
      if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return false;
    }
    into.append(text_.substr(at_, length));
    at_ += length;
    return true;
  }

  bool read_string(platform::WipedString& into) {
    // Wiped rather than just cleared, so a longer earlier value leaves no tail behind. On failure
    // the part decoded so far stays in the buffer, and the callers wipe it.
    wipe(into);
    if (!take('"')) return false;
    for (;;) {
      int c = peek();
      if (c < 0) return false;
      if (c == '"') {
        ++at_;
        return true;
      }
      // JSON allows control characters in a string only as escapes, so a raw line break is refused
      // while "\n" is decoded.
      if (c < 0x20) return false;
      if (c == '\\') {
        ++at_;
        if (!read_escape(into)) return false;
      } else if (c >= 0x80) {
        if (!read_utf8(into)) return false;
      } else {
        into.push_back(static_cast<char>(c));
        ++at_;
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

void wipe(platform::WipedString& text) {
  // Covers the capacity and not just the size, since bytes of an earlier, longer text can remain
  // past the current end.
  platform::secure_zero(text.data(), text.capacity());
  text.clear();
}

void HandoffRequest::clear() {
  schema_version = 0;
  wipe(request_id);
  service = MeetingBotService::Zoom;
  wipe(meeting_url);
}

bool read_handoff_request(std::string_view body, HandoffRequest& request) {
  request.clear();
  if (BodyReader(body).read(request)) return true;
  request.clear();
  return false;
}

}  // namespace vornai_vizez_desktop::meeting_bot
