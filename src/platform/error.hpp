#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace vornai_vizez_desktop {

// The error of every fallible function: its text is exactly the system's error code, details included
// ("storage_space_insufficient:<required>:<available>").
struct Error {
  std::string code;

  friend bool operator==(const Error&, const Error&) = default;
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string code) { return std::unexpected(Error{std::move(code)}); }

// The failure for a code kept as a std::string_view constant.
inline std::unexpected<Error> refuse(std::string_view code) { return fail(std::string(code)); }

}  // namespace vornai_vizez_desktop

// Propagates the error of an expression yielding std::expected, else gives its value. A GNU statement
// expression, which g++ and clang accept.
#define TRY(expression)                                          \
  ({                                                             \
    auto _try_result = (expression);                             \
    if (!_try_result) return std::unexpected(_try_result.error()); \
    std::move(_try_result).value();                              \
  })
