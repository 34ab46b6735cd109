/*
 * Appends scalars, nested values and ready-made JSON to the builder's string. Each method calls
 * separate() before it writes, because the comma decision rests on the last character already
 * there. Text given to json_text() is not checked.
 */
#include "support/json_builder.hpp"

#include <charconv>
#include <cmath>

namespace morvella::json {

Builder& Builder::value(bool b) {
  separate();
  out_ += b ? "true" : "false";
  return *this;
}

Builder& Builder::value(double d) {
  separate();
  out_ += std::isfinite(d) ? format_double(d) : "null";
  return *this;
}

Builder& Builder::value(const Value& v) {
  separate();
  append_compact(out_, v);
  return *this;
}

Builder& Builder::null() {
  separate();
  out_ += "null";
  return *this;
}

Builder& Builder::json_text(std::string_view text) {
  separate();
  out_ += text;
  return *this;
}

Builder& Builder::signed_value(std::int64_t n) {
  separate();
  // The longest result, -9223372036854775808, takes 20 characters, so to_chars() cannot run out of
  // room.
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out_.append(digits, end);
  return *this;
}

Builder& Builder::unsigned_value(std::uint64_t n) {
  separate();
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out_.append(digits, end);
  return *this;
}

}  // namespace morvella::json
