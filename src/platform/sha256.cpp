#include "platform/sha256.hpp"

#include <fcntl.h>
#include <openssl/sha.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace vornai_vizez_desktop::platform {

// OpenSSL's own SHA-256 functions, deprecated in 3.0 in favour of EVP but kept throughout 3.x: through EVP each
// file's start, piece and end go through the provider's dispatch and a context reset, about 0.2 us a file, a
// fifth of hashing a 1 KiB file. Same implementation underneath (SHA extensions where the CPU has them).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

struct Sha256::Context {
  SHA256_CTX state;

  void start() { SHA256_Init(&state); }
  void update(const void* data, std::size_t size) { SHA256_Update(&state, data, size); }
  void finish(unsigned char (&digest)[SHA256_DIGEST_LENGTH]) { SHA256_Final(digest, &state); }
};

#pragma GCC diagnostic pop

Sha256::Sha256() : context_(std::make_unique<Context>()) { context_->start(); }
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::byte> bytes) {
  if (!bytes.empty()) context_->update(bytes.data(), bytes.size());
}

void Sha256::update(std::string_view text) { update(std::as_bytes(std::span(text.data(), text.size()))); }

namespace {

// Two digits a byte, looked up: about half the instructions of writing one digit at a time.
constexpr std::array<char, 512> kHexPairs = [] {
  constexpr char kDigits[] = "0123456789abcdef";
  std::array<char, 512> pairs{};
  for (std::size_t i = 0; i < 256; ++i) {
    pairs[2 * i] = kDigits[i >> 4];
    pairs[2 * i + 1] = kDigits[i & 0x0F];
  }
  return pairs;
}();

}  // namespace

Sha256Hex::Sha256Hex() {
  constexpr std::string_view kEmptyInput = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
  std::copy(kEmptyInput.begin(), kEmptyInput.end(), digits_.begin());
}

std::optional<Sha256Hex> Sha256Hex::from_text(std::string_view text) {
  bool digits = text.size() == kDigits && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
  });
  if (!digits) return std::nullopt;
  std::array<char, kDigits> copied;
  std::copy(text.begin(), text.end(), copied.begin());
  return Sha256Hex(copied);
}

Sha256Hex Sha256::finish() {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  context_->finish(digest);
  context_->start();
  std::array<char, Sha256Hex::kDigits> digits;
  for (std::size_t i = 0; i < sizeof digest; ++i) std::memcpy(&digits[2 * i], &kHexPairs[2 * digest[i]], 2);
  return Sha256Hex(digits);
}

std::string Sha256::finish_hex() { return std::string(finish().text()); }

FileHasher::FileHasher() : buffer_(kPieceBytes) {}

SystemResult<FileDigest> FileHasher::hash(int file) { return hash(file, std::numeric_limits<std::uint64_t>::max()); }

SystemResult<FileDigest> FileHasher::hash(int file, std::uint64_t known_size) {
  FileDigest result;
  for (bool first = true;; first = false) {
    ssize_t n = ::read(file, buffer_.bytes().data(), kPieceBytes);
    if (n < 0) {
      auto error = std::error_code(errno, std::system_category());
      digest_.finish();  // leaves a fresh digest for the next file
      return std::unexpected(error);
    }
    if (n == 0) break;
    // Only a hint for the read-ahead, given once a file proves longer than one piece; a file system that
    // ignores it reads the same bytes.
    if (first && static_cast<std::size_t>(n) == kPieceBytes) ::posix_fadvise(file, 0, 0, POSIX_FADV_SEQUENTIAL);
    auto piece = static_cast<std::uint64_t>(n);
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    result.size = result.size > kMax - piece ? kMax : result.size + piece;
    digest_.update(buffer_.bytes().first(static_cast<std::size_t>(n)));
    // A regular file reads short only at its end.
    if (static_cast<std::size_t>(n) < kPieceBytes && result.size == known_size) break;
  }
  result.sha256 = digest_.finish();
  return result;
}

}  // namespace vornai_vizez_desktop::platform
