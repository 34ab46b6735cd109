#pragma once
// Shell-style glob patterns over labels (window and web-view names): "*" matches any run of
// characters (also none), "?" exactly one character, "[abc]", "[a-z]" and "[!a-z]" one character
// of (or not of) a class; every other character, backslash included, matches itself. A pattern
// matches the whole label, case-sensitively, character by character (not byte by byte).
//
//   auto pattern = GlobPattern::compile("main-[0-9]*");   // Result<GlobPattern>
//   pattern->matches("main-2")   // true
//   glob_matches("main", "Main")  // false

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace morvella {

class GlobPattern {
 public:
  // Fails on a "[" without its "]" ("unclosed '[' in glob pattern") and on a range whose end
  // comes before its start ("invalid range in glob pattern").
  static Result<GlobPattern> compile(std::string_view pattern);

  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

 private:
  struct Token {
    enum Kind { kLiteral, kAnyOne, kAnyRun, kClass } kind = kLiteral;
    std::uint32_t literal = 0;
    bool negated = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;  // inclusive
    bool accepts(std::uint32_t c) const;
  };

  std::string text_;
  std::vector<Token> tokens_;
};

// One-off match; a pattern that does not compile matches nothing.
bool glob_matches(std::string_view pattern, std::string_view label);

}  // namespace morvella
