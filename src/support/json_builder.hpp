#pragma once
// Compact JSON texts written front to back into one string: event payloads and the messages a
// download sends for every piece it receives, where a `Value` tree built only to be written would
// cost more than the text itself. Strings, numbers and nested values go through the writer of
// json.hpp, so they read exactly as every other JSON text of the program.
//
//   json::Builder b;
//   b.begin_object().member("event", "Progress").key("data").begin_object();
//   b.member("chunkLength", 65536).end_object().end_object();
//   std::string text = std::move(b).take();  // {"event":"Progress","data":{"chunkLength":65536}}
//
// The builder places the commas and colons; opening and closing in order is the caller's part.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/json.hpp"

namespace morvella::json {

class Builder {
 public:
  Builder() = default;
  explicit Builder(std::size_t expected_size) { out_.reserve(expected_size); }

  // Small and inline: a download writes one message per piece it receives.
  Builder& begin_object() {
    separate();
    out_ += '{';
    return *this;
  }
  Builder& end_object() {
    out_ += '}';
    return *this;
  }
  Builder& begin_array() {
    separate();
    out_ += '[';
    return *this;
  }
  Builder& end_array() {
    out_ += ']';
    return *this;
  }
  Builder& key(std::string_view name) {
    separate();
    append_quoted(out_, name);
    out_ += ':';
    return *this;
  }

  Builder& value(std::string_view text) {  // as a JSON string
    separate();
    append_quoted(out_, text);
    return *this;
  }
  Builder& value(const char* text) { return value(std::string_view(text)); }
  Builder& value(bool b);
  Builder& value(double d);
  Builder& value(const Value& v);
  template <std::integral T>
  requires(!std::same_as<T, bool>) Builder& value(T n) {
    if constexpr (std::is_signed_v<T>) return signed_value(n);
    return unsigned_value(n);
  }
  Builder& null();
  // An already written JSON text, placed as it is.
  Builder& json_text(std::string_view text);

  template <class T>
  Builder& member(std::string_view name, const T& v) {
    return key(name).value(v);
  }

  std::string take() && { return std::move(out_); }

 private:
  Builder& signed_value(std::int64_t n);
  Builder& unsigned_value(std::uint64_t n);
  // A comma before every element or member but the first of its container.
  void separate() {
    if (out_.empty()) return;
    char last = out_.back();
    if (last != '{' && last != '[' && last != ':') out_ += ',';
  }

  std::string out_;
};

}  // namespace morvella::json
