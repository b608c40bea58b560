#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vornai_vizez_desktop::platform {

// Overwrites memory with zeros in a way the compiler cannot drop as a dead store.
void secure_zero(void* data, std::size_t size);

// Zeros the string's whole buffer, capacity included, then empties it.
void secure_clear(std::string& text);

// Compares two secrets in time that depends only on their lengths.
bool constant_time_equal(std::string_view a, std::string_view b);

// A string that is zeroed before its memory is released; not copyable, so no stray copy outlives it.
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string value) : value_(std::move(value)) {}
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  SecretString(SecretString&& other) noexcept : value_(std::move(other.value_)) { secure_clear(other.value_); }
  SecretString& operator=(SecretString&& other) noexcept;
  ~SecretString() { secure_clear(value_); }

  std::string_view view() const { return value_; }
  bool empty() const { return value_.empty(); }
  void clear() { secure_clear(value_); }

 private:
  std::string value_;
};

}  // namespace vornai_vizez_desktop::platform
