#pragma once
// The regular-expression engine behind URL patterns: the ECMAScript syntax that URL patterns
// accept (the "v" flag subset listed below), compiled to a small backtracking program that
// runs on an explicit stack under a step budget. A pattern from outside therefore can neither
// overflow the C++ stack nor hang the caller; a run that exhausts its budget is "no match".
//
// Supported: alternation, groups (capturing, non-capturing, named), lookahead, greedy and lazy
// quantifiers (* + ? {n} {n,} {n,m} with counts up to 1000), ^ $ \b \B, backreferences
// (\1, \k<name>), classes with ranges and \d \w \s \D \W \S, the escapes \f \n \r \t \v \0 \cX
// \xHH \uHHHH \u{H...}, and the case-insensitive flag (ASCII case folding only).
// Refused at compile time (the pattern does not compile): lookbehind, Unicode property escapes
// (\p{...}), nested classes and class set operations (&&, --), \q{...}, inline modifiers, and
// anything the "v" flag makes a syntax error. Matching works on code points of UTF-8 text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace morvella::url::regex {

struct Instruction;
struct CharClass {
  std::vector<std::pair<char32_t, char32_t>> ranges;  // inclusive
  bool negated = false;
};

// Steps one exec call may take before it gives up (counted as "no match"): a fixed allowance
// plus a share per code point of input, so that long inputs of linear patterns still finish.
inline constexpr std::uint64_t kStepBudget = 1'000'000;
inline constexpr std::uint64_t kStepsPerCodePoint = 64;

class Regex {
 public:
  // Compiles `pattern` (UTF-8). Errors carry a short reason ("nothing to repeat", ...).
  static Result<Regex> compile(std::string_view pattern, bool ignore_case = false);

  // Searches `input` (UTF-8) like RegExp.prototype.exec without the "g" and "y" flags.
  // On a match, returns the whole match and every capturing group (nullopt: did not take part).
  // Returns nullopt when there is no match or the step budget runs out.
  std::optional<std::vector<std::optional<std::string>>> exec(std::string_view input) const;

  std::size_t group_count() const { return group_count_; }

  Regex();
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&);
  Regex& operator=(const Regex&);

 private:
  friend class Compiler;
  std::vector<Instruction> program_;
  std::vector<CharClass> classes_;
  std::size_t group_count_ = 0;  // capturing groups, not counting the whole match
  std::size_t register_count_ = 0;
  bool ignore_case_ = false;
  bool anchored_ = false;  // starts with ^: only position 0 can match
};

}  // namespace morvella::url::regex
