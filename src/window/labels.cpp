#include "window/labels.hpp"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <optional>

namespace morvella::window {
namespace {

constexpr std::string_view kInvalidLabel =
    "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.";

// Decodes one UTF-8 sequence at `pos`; nullopt for a malformed one.
std::optional<char32_t> decode(std::string_view text, size_t& pos) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  size_t length = lead < 0x80           ? 1
                  : (lead >> 5) == 0x6  ? 2
                  : (lead >> 4) == 0xE  ? 3
                  : (lead >> 3) == 0x1E ? 4
                                        : 0;
  if (length == 0 || pos + length > text.size()) return std::nullopt;
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return std::nullopt;
  }
  pos += length;
  return cp;
}

// Unicode letters and digits, classified with the C.UTF-8 locale's tables (a locale object of
// our own, so the process locale is never touched).
bool is_unicode_alphanumeric(char32_t cp) {
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (cp < 0x80) {
    return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  }
  return utf8 != static_cast<locale_t>(0) && iswalnum_l(static_cast<wint_t>(cp), utf8);
}

}  // namespace

Status validate_label(std::string_view label) {
  size_t pos = 0;
  while (pos < label.size()) {
    auto cp = decode(label, pos);
    if (!cp) return fail(std::string(kInvalidLabel));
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
