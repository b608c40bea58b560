/*
 * Turns the bytes of the saved layout into a LivePanelLayout and back, and maps window labels to
 * its entries. Reading is all or nothing: read_layout gives no value for malformed JSON, a wrong
 * field or an unknown version, and parse_live_panel_layout then hands out the defaults. Writing
 * puts out all three entries, with null for a window that has no bounds, which the reader takes as
 * no bounds again.
 */
#include "host/live_panels/live_panel_layout.hpp"

#include <limits>
#include <vector>

#include "host/live_panels/panel_size_limits.hpp"
#include "platform/strict_json.hpp"

namespace vornai_vizez_desktop::host {
namespace {

using platform::JsonField;
using platform::JsonResult;
using platform::JsonValue;

// Height of the recording control before its layout version 1 made it shorter.
constexpr std::uint32_t kControlHeightOfVersion1 = 176;

// The range is checked by the reader, so the narrowing cast cannot change the value; on failure
// target keeps what it had. The two unsigned readers below work the same way and accept 0.
JsonResult<void> read_i32(const JsonValue& value, std::int32_t& target) {
  auto read = platform::read_i64(value, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max());
  if (!read) return std::unexpected(read.error());
  target = static_cast<std::int32_t>(*read);
  return {};
}

JsonResult<void> read_u32(const JsonValue& value, std::uint32_t& target) {
  auto read = platform::read_u64(value, 0, std::numeric_limits<std::uint32_t>::max());
  if (!read) return std::unexpected(read.error());
  target = static_cast<std::uint32_t>(*read);
  return {};
}

JsonResult<void> read_u8(const JsonValue& value, std::uint8_t& target) {
  auto read = platform::read_u64(value, 0, 255);
  if (!read) return std::unexpected(read.error());
  target = static_cast<std::uint8_t>(*read);
  return {};
}

// Missing or null: no bounds; otherwise an object with the four integers, each once, other keys skipped.
JsonResult<void> read_optional_bounds(const JsonValue& value, std::optional<LivePanelBounds>& target) {
  if (value.kind == JsonValue::Kind::Null) {
    target.reset();
    return {};
  }
  // Filled as a local and copied out only after the whole record was read, so a failed read leaves
  // target untouched.
  LivePanelBounds bounds;
  const JsonField fields[] = {
      {"x", true, [&](const JsonValue& v) { return read_i32(v, bounds.x); }},
      {"y", true, [&](const JsonValue& v) { return read_i32(v, bounds.y); }},
      {"width", true, [&](const JsonValue& v) { return read_u32(v, bounds.width); }},
      {"height", true, [&](const JsonValue& v) { return read_u32(v, bounds.height); }},
  };
  if (auto read = platform::read_record(value, fields, platform::UnknownKeys::Skip); !read) return read;
  target = bounds;
  return {};
}

std::optional<LivePanelLayout> read_layout(std::string_view bytes) {
  auto root = platform::parse_json(bytes);
  if (!root || root->kind != JsonValue::Kind::Object) return std::nullopt;
  LivePanelLayout layout;
  std::uint8_t schema_version = 0;
  // Stays 0 when the key is missing, so such a file is treated like one that says 0.
  std::uint8_t control_layout_version = 0;
  const JsonField fields[] = {
      {"schema_version", true, [&](const JsonValue& v) { return read_u8(v, schema_version); }},
      {"translation", false, [&](const JsonValue& v) { return read_optional_bounds(v, layout.translation); }},
      {"summary", false, [&](const JsonValue& v) { return read_optional_bounds(v, layout.summary); }},
      {"control", false, [&](const JsonValue& v) { return read_optional_bounds(v, layout.control); }},
      {"control_layout_version", false, [&](const JsonValue& v) { return read_u8(v, control_layout_version); }},
  };
  if (!platform::read_record(*root, fields, platform::UnknownKeys::Skip)) return std::nullopt;
  // An unknown version gives up the whole layout: a control_layout_version of 2 loses the
  // translation and summary places as well.
  if (schema_version != 1 || control_layout_version > 1) return std::nullopt;
  // Version 0 gets the fixed control height: a control saved as 300 by 220 at x 40, y 60 comes out
  // as 300 by 176 at the same place. This must happen before the parser marks the layout as
  // version 1.
  if (control_layout_version == 0 && layout.control) layout.control->height = kControlHeightOfVersion1;
  return layout;
}

// Both branches end in a comma, so another key must follow the last call; control_layout_version
// does that in format_live_panel_layout. The key is written unescaped.
void append_bounds(std::string& out, std::string_view key, const std::optional<LivePanelBounds>& bounds) {
  out += "  \"";
  out += key;
  out += "\": ";
  if (!bounds) {
    out += "null,\n";
    return;
  }
  out += "{\n";
  out += "    \"x\": " + std::to_string(bounds->x) + ",\n";
  out += "    \"y\": " + std::to_string(bounds->y) + ",\n";
  out += "    \"width\": " + std::to_string(bounds->width) + ",\n";
  out += "    \"height\": " + std::to_string(bounds->height) + "\n";
  out += "  },\n";
}

}  // namespace

// The pointer leads into layout itself, so it can be written through and lasts no longer than the
// layout. Null means an unknown label; a known window without saved bounds gives a pointer to an
// empty optional.
std::optional<LivePanelBounds>* layout_entry(LivePanelLayout& layout, std::string_view label) {
  if (label == kTranslationPanelLabel) return &layout.translation;
  if (label == kSummaryPanelLabel) return &layout.summary;
  if (label == kRecordingControlLabel) return &layout.control;
  return nullptr;
}

const std::optional<LivePanelBounds>* layout_entry(const LivePanelLayout& layout, std::string_view label) {
  // The cast only shares the lookup: the other overload writes nothing, and the result is const
  // again.
  return layout_entry(const_cast<LivePanelLayout&>(layout), label);
}

LivePanelLayout parse_live_panel_layout(std::string_view bytes) {
  auto layout = read_layout(bytes);
  if (!layout) return LivePanelLayout{};
  layout->schema_version = 1;
  layout->control_layout_version = 1;
  return *layout;
}

// Written by hand rather than by a JSON library's printer: the exact bytes are part of the file's form.
std::string format_live_panel_layout(const LivePanelLayout& layout) {
  std::string out = "{\n  \"schema_version\": 1,\n";
  append_bounds(out, "translation", layout.translation);
  append_bounds(out, "summary", layout.summary);
  append_bounds(out, "control", layout.control);
  out += "  \"control_layout_version\": 1\n}\n";
  return out;
}

}  // namespace vornai_vizez_desktop::host
