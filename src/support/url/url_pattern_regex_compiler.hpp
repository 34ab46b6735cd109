#pragma once
// The regexp compiler, split over url_pattern_regex.cpp (structure: alternatives, groups,
// quantifiers) and url_pattern_regex_class.cpp (escapes and character classes). Every
// sub-expression is compiled into a fragment whose jump targets are relative to its own start,
// so that a quantified atom can be copied as often as its count asks.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/url/url_pattern_regex_internal.hpp"

namespace morvella::url::regex {

using Code = std::vector<Instruction>;
using Ranges = std::vector<std::pair<char32_t, char32_t>>;

inline constexpr int kMaxCount = 1000;               // largest {n,m} count accepted
inline constexpr std::size_t kMaxProgram = 100'000;  // instructions
inline constexpr int kMaxDepth = 100;                // nesting of groups and classes

// Appends `src` to `dst`, relocating its jump targets.
void append(Code& dst, const Code& src);
// The members of \d \w \s (and, negated, of \D \W \S).
CharClass escape_class(char32_t letter);
// Sorted ranges of everything not in `r`.
Ranges complement(Ranges r);

class Compiler {
 public:
  Compiler(std::u32string pattern, bool ignore_case)
      : p_(std::move(pattern)), ignore_case_(ignore_case) {}
  Result<Regex> run();

 private:
  Status scan_groups();
  Status disjunction(Code& out, int depth);
  Status alternative(Code& out, int depth);
  Status term(Code& out, int depth);
  Status no_quantifier();
  Status group_body(Code& out, int depth);
  Status capture(Code& out, int depth);
  Status quantified(Code& out, const Code& atom, std::size_t groups_before);
  std::optional<int> number();
  Status atom_escape(Code& out);
  Result<char32_t> escape(bool in_class, CharClass& cls);
  Result<char32_t> unicode_escape();
  Status char_class(Code& out);
  Result<Ranges> class_contents(int depth);
  Result<Ranges> class_operand(int depth, bool allow_range);
  Result<std::pair<char32_t, std::optional<Ranges>>> class_char();
  bool at_end() const { return pos_ >= p_.size(); }
  char32_t peek(std::size_t ahead = 0) const {
    return pos_ + ahead < p_.size() ? p_[pos_ + ahead] : 0xFFFFFFFF;
  }
  bool eat(char32_t c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }

  static Status size_ok(const Code& code) {
    if (code.size() > kMaxProgram) return fail("pattern too large");
    return {};
  }

  void literal(Code& out, char32_t c) {
    out.push_back({Op::Char, static_cast<std::int32_t>(ignore_case_ ? fold_case(c) : c), 0});
  }

  void class_instruction(Code& out, CharClass c) {
    out.push_back({Op::Class, static_cast<std::int32_t>(classes_.size()), 0});
    classes_.push_back(std::move(c));
  }

  std::u32string p_;
  bool ignore_case_;
  std::size_t pos_ = 0;
  std::size_t total_groups_ = 0;
  std::size_t groups_seen_ = 0;
  std::size_t marks_ = 0;
  std::map<std::u32string, std::size_t> names_;
  std::vector<CharClass> classes_;
  std::size_t set_size_ = 0;  // operands in the current class union
};

}  // namespace morvella::url::regex
