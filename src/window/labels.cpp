/*
 * Checks labels by decoding them as UTF-8 one code point at a time, and builds the messages for
 * labels already in use. The first malformed sequence or disallowed character ends the check, and
 * both give the same error text.
 */
#include "window/labels.hpp"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <optional>

#include "support/utf8.hpp"

namespace morvella::window {
namespace {

constexpr std::string_view kInvalidLabel =
    "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.";

// Unicode letters and digits, classified with the C.UTF-8 locale's tables (a locale object of
// our own, so the process locale is never touched).
bool is_unicode_alphanumeric(char32_t cp) {
  // Created on first use and kept for the life of the process; initialisation of a function-local
  // static is thread-safe.
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (cp < 0x80) {
    return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  }
  // If the locale could not be created, non-ASCII characters are refused while ASCII labels still
  // work.
  return utf8 != nullptr && iswalnum_l(static_cast<wint_t>(cp), utf8);
}

}  // namespace

Status validate_label(std::string_view label) {
  size_t pos = 0;
  while (pos < label.size()) {
    const utf8::Step step = utf8::decode(label, pos);
    const std::optional<char32_t> cp = step.code_point;
    if (!cp) return fail(std::string(kInvalidLabel));
    // Advances by the bytes the sequence took, for example 2 for "ñ", so the next decode starts on
    // a character boundary.
    pos += step.length;
    if (*cp == '-' || *cp == '/' || *cp == ':' || *cp == '_') continue;
    if (!is_unicode_alphanumeric(*cp)) return fail(std::string(kInvalidLabel));
  }
  return {};
}

std::string window_exists_message(std::string_view label) {
  return "a window with label `" + std::string(label) + "` already exists";
}

std::string webview_exists_message(std::string_view label) {
  return "a webview with label `" + std::string(label) + "` already exists";
}

}  // namespace morvella::window
