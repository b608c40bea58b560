#include "platform/sha256.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <stdexcept>

namespace vornai_vizez_desktop::platform {

namespace {

// Fetched once: handing EVP_sha256() to every start makes OpenSSL look the implementation up again, a cost that
// outweighs hashing a small file.
const EVP_MD* sha256_method() {
  static EVP_MD* method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return method;
}

}  // namespace

struct Sha256::Context {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> evp{EVP_MD_CTX_new(), EVP_MD_CTX_free};

  void start() {
    const EVP_MD* method = sha256_method();
    if (!evp || method == nullptr || EVP_DigestInit_ex2(evp.get(), method, nullptr) != 1) throw std::bad_alloc();
  }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) { context_->start(); }
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::byte> bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(context_->evp.get(), bytes.data(), bytes.size());
}

void Sha256::update(std::string_view text) { update(std::as_bytes(std::span(text.data(), text.size()))); }

std::string Sha256::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->evp.get(), digest, &length);
  static constexpr char kDigits[] = "0123456789abcdef";
  // Sized once and written in place: a push per digit costs more than hashing a small file's last block.
  std::string hex(length * 2, '\0');
  for (unsigned int i = 0; i < length; ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  context_->start();
  return hex;
}

FileHasher::FileHasher() : buffer_(kPieceBytes) {}

SystemResult<FileDigest> FileHasher::hash(int file) { return hash(file, std::numeric_limits<std::uint64_t>::max()); }

SystemResult<FileDigest> FileHasher::hash(int file, std::uint64_t known_size) {
  FileDigest result;
  for (bool first = true;; first = false) {
    ssize_t n = ::read(file, buffer_.bytes().data(), kPieceBytes);
    if (n < 0) {
      auto error = std::error_code(errno, std::system_category());
      digest_.finish_hex();  // leaves a fresh digest for the next file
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
  result.sha256 = digest_.finish_hex();
  return result;
}

}  // namespace vornai_vizez_desktop::platform
