#pragma once

#include <expected>
#include <string>
#include <utility>

namespace qev {

// The one error type: a human-readable message. Errors are values; nothing throws across
// module borders.
struct Error {
  std::string message;

  Error() = default;
  explicit Error(std::string m) : message(std::move(m)) {}
  bool operator==(const Error&) const = default;
};

template <class T>
using Expected = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error(std::move(message)));
}

inline Status Ok() {
  return {};
}

}  // namespace qev
