#pragma once
// Errors as values. A `Result<T>` holds either a T or an `Error` whose message is the exact
// text a caller (often the page) receives; texts of underlying parsers pass through unchanged.
//
//   Result<int> parse_port(std::string_view s);
//   auto port = parse_port("80");
//   if (!port) return port.error();      // an Error converts into any Result<U>
//   use(*port);

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace morvella {

struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

inline Error fail(std::string message) { return Error{std::move(message)}; }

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
