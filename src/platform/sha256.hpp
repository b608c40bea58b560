#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.hpp"
#include "platform/link_safe_files.hpp"

namespace vornai_vizez_desktop::platform {

// A SHA-256 written as its 64 lower-case hexadecimal digits, held in place: a text on the heap for every file, its
// allocation and the memory it touched, took a few percent of an inventory of 1 KiB files.
class Sha256Hex {
 public:
  static constexpr std::size_t kDigits = 64;

  // The digest of empty input, as for a file of no bytes.
  Sha256Hex();
  // `text` if it is 64 lower-case hexadecimal digits.
  static std::optional<Sha256Hex> from_text(std::string_view text);

  std::string_view text() const { return {digits_.data(), digits_.size()}; }
  friend bool operator==(const Sha256Hex&, const Sha256Hex&) = default;

 private:
  friend class Sha256;
  explicit Sha256Hex(const std::array<char, kDigits>& digits) : digits_(digits) {}
  std::array<char, kDigits> digits_;
};

// SHA-256 fed piece by piece; `finish` and `finish_hex` give the 64 lower-case hexadecimal digits and start a new
// digest.
class Sha256 {
 public:
  Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  void update(std::span<const std::byte> bytes);
  void update(std::string_view text);
  Sha256Hex finish();
  std::string finish_hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

struct FileDigest {
  std::uint64_t size = 0;  // the bytes actually read, which may differ from the size listed before
  Sha256Hex sha256;
};

// Hashes open files from their start: 128 KiB pieces into one buffer kept for every file it hashes, so an
// inventory of many files allocates once. Nothing is retried: any read error, EINTR included, is the result.
class FileHasher {
 public:
  static constexpr std::size_t kPieceBytes = 131'072;

  FileHasher();
  SystemResult<FileDigest> hash(int file);
  // The same for a file whose size was just read (fstat): a short read that brings the bytes to that size is
  // taken as the end, which spares a small file its second read. A file that has grown is read on to its end.
  SystemResult<FileDigest> hash(int file, std::uint64_t known_size);

 private:
  Sha256 digest_;
  PageAlignedBuffer buffer_;
};

}  // namespace vornai_vizez_desktop::platform
