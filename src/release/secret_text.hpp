#pragma once
// Text that holds a secret: a password, a secret key file's content. Its buffer is wiped when the
// text goes, and it is filled only up to the capacity reserved first, so that no reallocation
// leaves an unwiped copy behind in freed memory.
//
//   SecretText password(1024);
//   password.text().append(line, length);   // within the reserved capacity
//   use(password.view());                    // wiped at the end of the scope

#include <sodium.h>

#include <string>
#include <string_view>

namespace morvella::release {

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::size_t capacity) { text_.reserve(capacity); }
  // Takes over `text`'s buffer and wipes what stays behind in `text`.
  explicit SecretText(std::string&& text) : text_(std::move(text)) { wipe(text); }
  SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { wipe(other.text_); }
  SecretText& operator=(SecretText&& other) noexcept {
    wipe(text_);
    text_ = std::move(other.text_);
    wipe(other.text_);
    return *this;
  }
  SecretText(const SecretText&) = delete;
  SecretText& operator=(const SecretText&) = delete;
  ~SecretText() { wipe(text_); }

  std::string& text() { return text_; }
  std::string_view view() const { return text_; }

 private:
  // Zeros the whole buffer, also the part past the text's end (the short-string buffer too).
  static void wipe(std::string& text) {
    text.resize(text.capacity());
    sodium_memzero(text.data(), text.size());
    text.clear();
  }
  std::string text_;
};

}  // namespace morvella::release
