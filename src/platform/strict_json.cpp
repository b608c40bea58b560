#include "platform/strict_json.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <unordered_set>
#include <nlohmann/json.hpp>

namespace vornai_vizez_desktop::platform {
namespace {

// nlohmann's SAX callbacks carry no position, so the input runs through an iterator that records how far the
// lexer has read. The lexer reads one byte past a number (or hits the end): `lookahead_pending` corrects for it.
struct ReadProgress {
  const char* begin = nullptr;
  std::size_t taken = 0;
  bool reached_end = false;
};

class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator() = default;
  TrackingIterator(const char* at, ReadProgress* progress) : at_(at), progress_(progress) {}

  reference operator*() const { return *at_; }
  TrackingIterator& operator++() {
    ++at_;
    progress_->taken = static_cast<std::size_t>(at_ - progress_->begin);
    return *this;
  }
  TrackingIterator operator++(int) {
    auto copy = *this;
    ++*this;
    return copy;
  }
  friend bool operator==(const TrackingIterator& a, const TrackingIterator& b) {
    bool equal = a.at_ == b.at_;
    if (equal && a.progress_ != nullptr) a.progress_->reached_end = true;
    return equal;
  }

 private:
  const char* at_ = nullptr;
  ReadProgress* progress_ = nullptr;
};

JsonPosition position_after(std::string_view text, std::size_t taken) {
  taken = std::min(taken, text.size());
  auto prefix = text.substr(0, taken);
  JsonPosition position;
  position.line = 1 + static_cast<std::size_t>(std::count(prefix.begin(), prefix.end(), '\n'));
  auto last_line_feed = prefix.rfind('\n');
  position.column = last_line_feed == std::string_view::npos ? taken : taken - last_line_feed - 1;
  return position;
}

// The position of each offset the reader asks for, counted on from the one before. The offsets rise but for a step
// back of one byte after a number; a count from the text's start for every value made a parse quadratic in the
// text's size (18 ms for the bot browser's 16 KB preferences, minutes at their 4 MiB limit).
class PositionCounter {
 public:
  explicit PositionCounter(std::string_view text) : text_(text) {}

  JsonPosition at(std::size_t offset) {
    offset = std::min(offset, text_.size());
    bool crossed_line_feed = false;
    for (; counted_ > offset; --counted_) {
      if (text_[counted_ - 1] == '\n') {
        --line_feeds_;
        crossed_line_feed = true;
      }
    }
    if (crossed_line_feed) {
      auto last = text_.substr(0, offset).rfind('\n');
      line_start_ = last == std::string_view::npos ? 0 : last + 1;
    }
    for (; counted_ < offset; ++counted_) {
      if (text_[counted_] == '\n') {
        ++line_feeds_;
        line_start_ = counted_ + 1;
      }
    }
    return JsonPosition{1 + line_feeds_, offset - line_start_};
  }

 private:
  std::string_view text_;
  std::size_t counted_ = 0;
  std::size_t line_feeds_ = 0;
  std::size_t line_start_ = 0;
};

class TreeBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  TreeBuilder(std::string_view text, ReadProgress& progress, JsonLimits limits)
      : text_(text), progress_(progress), limits_(limits), positions_(text) {}

  bool null() override { return scalar(JsonValue::Kind::Null, false); }
  bool boolean(bool value) override {
    auto& v = place(JsonValue::Kind::Boolean, false);
    v.boolean = value;
    return true;
  }
  bool number_integer(number_integer_t value) override {
    auto& v = place(JsonValue::Kind::Negative, true);
    v.negative = value;
    return true;
  }
  bool number_unsigned(number_unsigned_t value) override {
    auto& v = place(JsonValue::Kind::Unsigned, true);
    v.unsigned_value = value;
    return true;
  }
  bool number_float(number_float_t value, const string_t&) override {
    auto& v = place(JsonValue::Kind::Float, true);
    v.floating = value;
    return true;
  }
  bool string(string_t& value) override {
    auto& v = place(JsonValue::Kind::String, false);
    v.string = std::move(value);
    return true;
  }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(JsonValue::Kind::Object); }
  bool start_array(std::size_t) override { return open(JsonValue::Kind::Array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    JsonValue& object = *open_.back();
    JsonMember member;
    // A set per open object: a scan of the keys before each key was quadratic in the object's size.
    member.repeated = !open_keys_.back().insert(key).second;
    member.key = std::move(key);
    member.key_end = here(false);
    object.members.push_back(std::move(member));
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    if (!error_) error_ = JsonError{position_after(text_, position), "json_syntax_error"};
    return false;
  }

  JsonResult<JsonValue> finish(bool accepted) {
    if (error_) return std::unexpected(*error_);
    if (!accepted || !has_root_) return std::unexpected(JsonError{here(false), "json_syntax_error"});
    return std::move(root_);
  }

 private:
  JsonPosition here(bool after_number) {
    std::size_t taken = progress_.taken;
    if (after_number && !progress_.reached_end && taken > 0) --taken;
    return positions_.at(taken);
  }

  // Where the next value goes: the root, the open array, or the last key of the open object.
  JsonValue& slot() {
    if (open_.empty()) {
      has_root_ = true;
      return root_;
    }
    JsonValue& container = *open_.back();
    if (container.kind == JsonValue::Kind::Array) return container.items.emplace_back();
    return container.members.back().value;
  }

  JsonValue& place(JsonValue::Kind kind, bool number) {
    JsonValue& value = slot();
    value.kind = kind;
    value.end = here(number);
    value.start = value.end;
    return value;
  }
  bool scalar(JsonValue::Kind kind, bool number) {
    place(kind, number);
    return true;
  }

  bool open(JsonValue::Kind kind) {
    if (open_.size() >= limits_.max_depth) {
      error_ = JsonError{here(false), "json_too_deep"};
      return false;
    }
    JsonValue& value = slot();
    value.kind = kind;
    value.start = here(false);
    open_.push_back(&value);
    open_keys_.emplace_back();
    return true;
  }
  bool close() {
    open_.back()->end = here(false);
    open_.pop_back();
    open_keys_.pop_back();
    return true;
  }

  std::string_view text_;
  ReadProgress& progress_;
  JsonLimits limits_;
  JsonValue root_;
  bool has_root_ = false;
  // Pointers stay valid: a container's children are only appended to while it is the innermost open one, and an
  // open container is never itself moved (its parent appends nothing until it closes).
  std::vector<JsonValue*> open_;
  // The keys of each open container so far (none for an array), beside `open_`.
  std::vector<std::unordered_set<std::string>> open_keys_;
  PositionCounter positions_;
  std::optional<JsonError> error_;
};

JsonError error_at(const JsonValue& value, std::string reason) { return JsonError{value.end, std::move(reason)}; }

}  // namespace

JsonResult<JsonValue> parse_json(std::string_view text, JsonLimits limits) {
  if (text.size() > limits.max_bytes) return std::unexpected(JsonError{{0, 0}, "json_too_large"});
  // nlohmann skips a UTF-8 byte-order mark without a word; a strict reader refuses it at its first byte.
  if (!text.empty() && static_cast<unsigned char>(text.front()) == 0xEF) {
    return std::unexpected(JsonError{{1, 1}, "json_syntax_error"});
  }
  ReadProgress progress{text.data(), 0, false};
  TreeBuilder builder(text, progress, limits);
  TrackingIterator first(text.data(), &progress);
  TrackingIterator last(text.data() + text.size(), &progress);
  bool accepted = false;
  try {
    accepted = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true);
  } catch (const std::exception&) {
    accepted = false;  // the builder has already recorded the first fault where there was one
  }
  return builder.finish(accepted);
}

JsonResult<void> refuse_repeated_keys(const JsonValue& value) {
  for (const auto& item : value.items) {
    if (auto checked = refuse_repeated_keys(item); !checked) return checked;
  }
  for (const auto& member : value.members) {
    if (member.repeated) return std::unexpected(JsonError{member.key_end, "json_repeated_key"});
    if (auto checked = refuse_repeated_keys(member.value); !checked) return checked;
  }
  return {};
}

JsonResult<std::uint64_t> read_u64(const JsonValue& value, std::uint64_t min, std::uint64_t max) {
  if (value.kind != JsonValue::Kind::Unsigned) return std::unexpected(error_at(value, "json_expected_integer"));
  if (value.unsigned_value < min || value.unsigned_value > max) {
    return std::unexpected(error_at(value, "json_integer_out_of_range"));
  }
  return value.unsigned_value;
}

JsonResult<std::int64_t> read_i64(const JsonValue& value, std::int64_t min, std::int64_t max) {
  std::int64_t number = 0;
  if (value.kind == JsonValue::Kind::Negative) {
    number = value.negative;
  } else if (value.kind == JsonValue::Kind::Unsigned && value.unsigned_value <= static_cast<std::uint64_t>(INT64_MAX)) {
    number = static_cast<std::int64_t>(value.unsigned_value);
  } else if (value.kind == JsonValue::Kind::Unsigned) {
    return std::unexpected(error_at(value, "json_integer_out_of_range"));
  } else {
    return std::unexpected(error_at(value, "json_expected_integer"));
  }
  if (number < min || number > max) return std::unexpected(error_at(value, "json_integer_out_of_range"));
  return number;
}

JsonResult<double> read_number(const JsonValue& value) {
  switch (value.kind) {
    case JsonValue::Kind::Negative: return static_cast<double>(value.negative);
    case JsonValue::Kind::Unsigned: return static_cast<double>(value.unsigned_value);
    case JsonValue::Kind::Float: return value.floating;
    default: return std::unexpected(error_at(value, "json_expected_number"));
  }
}

JsonResult<std::string> read_string(const JsonValue& value) {
  if (value.kind != JsonValue::Kind::String) return std::unexpected(error_at(value, "json_expected_string"));
  return value.string;
}

JsonResult<bool> read_bool(const JsonValue& value) {
  if (value.kind != JsonValue::Kind::Boolean) return std::unexpected(error_at(value, "json_expected_boolean"));
  return value.boolean;
}

JsonResult<void> read_record(const JsonValue& value, std::span<const JsonField> fields, UnknownKeys unknown) {
  if (value.kind != JsonValue::Kind::Object) {
    // A streaming reader refuses a non-object as soon as it sees the value's first byte.
    return std::unexpected(JsonError{value.start, "json_expected_object"});
  }
  std::vector<bool> seen(fields.size(), false);
  for (const auto& member : value.members) {
    auto field = std::find_if(fields.begin(), fields.end(), [&](const JsonField& f) { return f.key == member.key; });
    if (field == fields.end() && unknown == UnknownKeys::Refuse) {
      return std::unexpected(JsonError{member.key_end, "json_unknown_key"});
    }
    // Before an unknown key is skipped: a record holds each key once, whether it reads that key or not.
    if (member.repeated) return std::unexpected(JsonError{member.key_end, "json_repeated_key"});
    if (field == fields.end()) continue;
    auto index = static_cast<std::size_t>(field - fields.begin());
    seen[index] = true;
    if (auto read = field->read(member.value); !read) return read;
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && !seen[i]) return std::unexpected(JsonError{value.end, "json_missing_key"});
  }
  return {};
}

}  // namespace vornai_vizez_desktop::platform
