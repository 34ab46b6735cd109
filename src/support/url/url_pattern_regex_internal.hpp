#pragma once
// Program representation shared by the regexp compiler and its matcher.

#include <cstdint>

#include "support/url/url_pattern_regex.hpp"

namespace morvella::url::regex {

enum class Op : std::uint8_t {
  Char,   // x: code point (already case-folded under the case-insensitive flag)
  Any,    // any code point but a line terminator
  Class,  // x: index into the class table
  Split,  // try x, on failure y
  Jump,   // x
  Save,   // register x = position
  Reset,  // registers [x, y) = unset (captures of a quantified atom, per iteration)
  Mark,   // register x = position (start of a loop iteration)
  Check,  // fail when position == register x (an iteration that matched nothing)
  Begin,  // ^
  End,    // $
  WordBoundary,
  NotWordBoundary,
  Backref,  // x: group number
  Look,     // lookahead body follows; x: continuation; y: 1 when negative
  Match,
};

struct Instruction {
  Op op{};
  std::int32_t x = 0;
  std::int32_t y = 0;
};

inline bool is_line_terminator(char32_t c) {
  return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

inline bool is_word_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

inline char32_t fold_case(char32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

}  // namespace morvella::url::regex
