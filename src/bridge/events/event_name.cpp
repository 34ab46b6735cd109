#include "bridge/events/event_name.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>

namespace morvella::bridge {
namespace {

// Letters are the Alphabetic property; digits are every numeric category.
bool is_letter_or_digit(UChar32 c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  switch (u_charType(c)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

}  // namespace

Status check_event_name(std::string_view name) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  const auto length = static_cast<int32_t>(name.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    bool allowed =
        c == '-' || c == '/' || c == ':' || c == '_' || (c >= 0 && is_letter_or_digit(c));
    if (!allowed) {
      return fail("only alphanumeric, '-', '/', ':', '_' permitted for event names: " +
                  std::string(name));
    }
  }
  return {};
}

}  // namespace morvella::bridge
