#pragma once
// Errors as values. A `Result<T>` holds either a T or an `Error` whose message is the exact
// text a caller (often the page) receives; texts of underlying parsers pass through unchanged.
// A failure of the operating system also carries its error number (support/os_error.hpp), so
// that callers tell such failures apart by number, never by text.
//
//   Result<int> parse_port(std::string_view s);
//   auto port = parse_port("80");
//   if (!port) return port.error();      // an Error converts into any Result<U>
//   use(*port);

#include <cassert>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace morvella {

struct Error {
  std::string message;
  int os_error_number = 0;  // errno of the system call that failed; 0 for every other failure
  bool operator==(const Error&) const = default;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

// The same failure read in a wider context: "CONTEXT: MESSAGE", the error number kept.
inline Error in_context(std::string_view context, Error error) {
  error.message.insert(0, std::string(context) + ": ");
  return error;
}

template <class T>
class [[nodiscard]] Result {
 public:
  using value_type = T;

  template <class U = T, std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                              !std::is_same_v<std::decay_t<U>, Result> &&
                                              !std::is_same_v<std::decay_t<U>, Error>,
                                          int> = 0>
  Result(U&& value) : data_(std::in_place_index<0>, std::forward<U>(value)) {}  // NOLINT
  Result(Error error) : data_(std::in_place_index<1>, std::move(error)) {}      // NOLINT

  bool has_value() const { return data_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & {
    assert(has_value());
    return std::get<0>(data_);
  }
  const T& value() const& {
    assert(has_value());
    return std::get<0>(data_);
  }
  T&& value() && {
    assert(has_value());
    return std::get<0>(std::move(data_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const& {
    assert(!has_value());
    return std::get<1>(data_);
  }
  Error&& error() && {
    assert(!has_value());
    return std::get<1>(std::move(data_));
  }

  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  std::variant<T, Error> data_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;
  Result() = default;
  Result(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT

  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  void value() const { assert(ok_); }
  const Error& error() const& {
    assert(!ok_);
    return error_;
  }
  Error&& error() && {
    assert(!ok_);
    return std::move(error_);
  }

 private:
  Error error_;
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace morvella

// Returns the error of `expr` from the enclosing function, or yields its value.
// Usage: auto value = MORVELLA_TRY(parse(x));
#define MORVELLA_TRY(expr)                            \
  ({                                                  \
    auto morvella_try_result_ = (expr);               \
    if (!morvella_try_result_) {                      \
      return std::move(morvella_try_result_).error(); \
    }                                                 \
    std::move(morvella_try_result_).value();          \
  })
