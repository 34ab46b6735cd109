#include "bridge/events/event_name.hpp"

#include <unicode/uchar.h>

#include <string>

#include "support/utf8.hpp"

namespace morvella::bridge {
namespace {

// Letters are the Alphabetic property; digits are every numeric category.
bool is_letter_or_digit(char32_t code_point) {
  const auto c = static_cast<UChar32>(code_point);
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
  for (std::size_t at = 0; at < name.size();) {
    // Ill-formed UTF-8 is refused like any other character outside the rule.
    const utf8::Step step = utf8::decode(name, at);
    at += step.length;
    const auto c = step.code_point;
    bool allowed = c.has_value() &&
                   (*c == '-' || *c == '/' || *c == ':' || *c == '_' || is_letter_or_digit(*c));
    if (!allowed) {
      return fail("only alphanumeric, '-', '/', ':', '_' permitted for event names: " +
                  std::string(name));
    }
  }
  return {};
}

}  // namespace morvella::bridge
