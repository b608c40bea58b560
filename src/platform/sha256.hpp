#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/files.hpp"
#include "platform/link_safe_files.hpp"

namespace vornai_vizez_desktop::platform {

// SHA-256 through OpenSSL's EVP interface, fed piece by piece; `finish_hex` gives the 64 lower-case
// hexadecimal digits and starts a new digest.
class Sha256 {
 public:
  Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  void update(std::span<const std::byte> bytes);
  void update(std::string_view text);
  std::string finish_hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

struct FileDigest {
  std::uint64_t size = 0;  // the bytes actually read, which may differ from the size listed before
  std::string sha256;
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
