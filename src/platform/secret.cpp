#include "platform/secret.hpp"

#include <openssl/crypto.h>

namespace vornai_vizez_desktop::platform {

void secure_zero(void* data, std::size_t size) {
  if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}

void secure_clear(std::string& text) {
  // The whole capacity: a shrunk string may still hold the secret's tail beyond its size.
  text.resize(text.capacity());
  secure_zero(text.data(), text.size());
  text.clear();
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

SecretString& SecretString::operator=(SecretString&& other) noexcept {
  if (this != &other) {
    secure_clear(value_);
    value_ = std::move(other.value_);
    secure_clear(other.value_);
  }
  return *this;
}

}  // namespace vornai_vizez_desktop::platform
