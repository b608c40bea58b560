#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "local_meeting_bot_automation/protocol/byte_stream.hpp"

namespace vornai_vizez_desktop::local_meeting_bot_automation::testing {

using Bytes = std::vector<std::byte>;

// Serves a buffer, at most `chunk` bytes a read, so that readers meet the short reads a pipe gives.
class BufferSource final : public ByteSource {
 public:
  explicit BufferSource(std::span<const std::byte> bytes, std::size_t chunk = SIZE_MAX) : bytes_(bytes), chunk_(chunk) {}

  std::expected<std::size_t, std::error_code> read_some(std::span<std::byte> buffer) override {
    std::size_t n = std::min({buffer.size(), chunk_, bytes_.size() - consumed_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(consumed_), n, buffer.begin());
    consumed_ += n;
    return n;
  }

  std::size_t consumed() const { return consumed_; }

 private:
  std::span<const std::byte> bytes_;
  std::size_t chunk_;
  std::size_t consumed_ = 0;
};

// A fuzz input as a stream of frames back to back, as a pipe may deliver it: the first byte picks the size of the
// source's reads (1 to 8 bytes), the rest is the stream. `take(source, before)` reads one frame, `before` being the
// bytes consumed ahead of it, and says whether to read on.
template <typename Take>
void read_frames_in_chunks(const std::uint8_t* data, std::size_t size, Take take) {
  if (size == 0) return;
  BufferSource source(std::as_bytes(std::span(data + 1, size - 1)), data[0] % 8 + 1);
  while (take(source, source.consumed())) {
  }
}

// Keeps what is written, and how: the number of writes and flushes.
class BufferSink final : public ByteSink {
 public:
  std::expected<void, std::error_code> write(std::span<const std::byte> bytes) override {
    ++writes;
    this->bytes.insert(this->bytes.end(), bytes.begin(), bytes.end());
    return {};
  }
  std::expected<void, std::error_code> flush() override {
    ++flushes;
    return {};
  }

  Bytes bytes;
  int writes = 0;
  int flushes = 0;
};

// "56 56 02" and the like; blanks are ignored.
inline Bytes from_hex(std::string_view hex) {
  Bytes bytes;
  std::string digits;
  for (char c : hex) {
    if (c != ' ' && c != '\n') digits += c;
  }
  if (digits.size() % 2 != 0) throw std::invalid_argument("odd hex");
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    bytes.push_back(static_cast<std::byte>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

inline std::string to_hex(std::span<const std::byte> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::byte b : bytes) {
    if (!hex.empty()) hex += ' ';
    hex += kDigits[std::to_integer<int>(b) >> 4];
    hex += kDigits[std::to_integer<int>(b) & 15];
  }
  return hex;
}

// Builds frames byte by byte, little-endian, for the cases a writer of the program would never produce.
class FrameBytes {
 public:
  FrameBytes& u8(std::uint8_t value) {
    bytes_.push_back(static_cast<std::byte>(value));
    return *this;
  }
  FrameBytes& little_endian(std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) u8(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
  FrameBytes& u32(std::uint32_t value) { return little_endian(value, 4); }
  FrameBytes& u64(std::uint64_t value) { return little_endian(value, 8); }
  FrameBytes& text(std::string_view value) {
    for (char c : value) u8(static_cast<std::uint8_t>(c));
    return *this;
  }
  FrameBytes& hex(std::string_view value) {
    auto more = from_hex(value);
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }
  FrameBytes& string_field(std::string_view value) {
    return u32(static_cast<std::uint32_t>(value.size())).text(value);
  }

  const Bytes& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  Bytes bytes_;
};

}  // namespace vornai_vizez_desktop::local_meeting_bot_automation::testing
