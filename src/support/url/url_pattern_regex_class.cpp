// Regexp compiler, characters: escapes and character classes with the set operations of the
// "v" flag.

#include <algorithm>

#include "support/url/url_pattern_regex_compiler.hpp"

namespace morvella::url::regex {
namespace {

void add_range(CharClass& c, char32_t lo, char32_t hi) { c.ranges.emplace_back(lo, hi); }

}  // namespace

// An upper-case letter only sets negated, so \D comes back as the range 0-9 with the flag on. A
// caller that merges the result with other ranges has to apply complement first, as class_char
// does. The ranges of \w are not in order.
CharClass escape_class(char32_t letter) {
  CharClass c;
  switch (fold_case(letter)) {
    case 'd':
      add_range(c, '0', '9');
      break;
    case 'w':
      add_range(c, 'a', 'z'), add_range(c, 'A', 'Z'), add_range(c, '0', '9'),
          add_range(c, '_', '_');
      break;
    default:  // 's'
      for (char32_t s : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F,
                         0x205F, 0x3000, 0xFEFF})
        add_range(c, s, s);
      add_range(c, 0x2000, 0x200A);
  }
  c.negated = letter >= 'A' && letter <= 'Z';
  return c;
}

// One sweep over the sorted ranges: next is the lowest code point not yet covered, and the gap
// before a range is emitted. 0-9 gives 0 to 0x2F and 0x3A to 0x10FFFF; an empty set gives the
// whole code space. The result is sorted and free of overlaps, so it can go to intersection as it
// is.
Ranges complement(Ranges r) {
  std::sort(r.begin(), r.end());
  Ranges out;
  char32_t next = 0;
  for (auto [lo, hi] : r) {
    if (lo > next) out.emplace_back(next, lo - 1);
    // The maximum matters when a range lies inside an earlier one: after a-z, b-c must not pull
    // next back.
    next = std::max<char32_t>(next, hi + 1);
  }
  if (next <= 0x10FFFF) out.emplace_back(next, 0x10FFFF);
  return out;
}

namespace {

// Sorted, with overlapping and adjacent ranges merged.
Ranges normalized(Ranges r) {
  std::sort(r.begin(), r.end());
  Ranges out;
  for (auto range : r) {
    // The + 1 joins neighbours such as a-c and d-f into a-f.
    if (!out.empty() && range.first <= out.back().second + 1) {
      out.back().second = std::max(out.back().second, range.second);
    } else {
      out.push_back(range);
    }
  }
  return out;
}

// Both arguments normalised.
Ranges intersection(const Ranges& a, const Ranges& b) {
  Ranges out;
  std::size_t i = 0, j = 0;
  // The range that ends first cannot meet anything further along the other list, so its cursor is
  // the one that moves.
  while (i < a.size() && j < b.size()) {
    char32_t lo = std::max(a[i].first, b[j].first), hi = std::min(a[i].second, b[j].second);
    if (lo <= hi) out.emplace_back(lo, hi);
    (a[i].second < b[j].second) ? ++i : ++j;
  }
  return out;
}

bool is_syntax_char(char32_t c) {
  // The ASCII test comes before the cast to char, which would cut U+0128 down to 0x28, an opening
  // parenthesis.
  return c < 128 &&
         std::string_view("^$\\.*+?()[]{}|/").find(static_cast<char>(c)) != std::string_view::npos;
}

// Gives -1 for anything else, including the end marker of peek, so callers need no separate test
// for the end of the pattern.
int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  c = fold_case(c);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}

}  // namespace

// A character escape or class escape after a backslash. Returns the code point, or
// 0xFFFFFFFF with `cls` filled for \d \w \s and their negations.
Result<char32_t> Compiler::escape(bool in_class, CharClass& cls) {
  if (at_end()) return fail("\\ at end of pattern");
  char32_t c = p_[pos_++];
  switch (c) {
    case 'd':
    case 'D':
    case 'w':
    case 'W':
    case 's':
    case 'S':
      cls = escape_class(c);
      return char32_t{0xFFFFFFFF};
    case 'f':
      return char32_t{0x0C};
    case 'n':
      return char32_t{0x0A};
    case 'r':
      return char32_t{0x0D};
    case 't':
      return char32_t{0x09};
    case 'v':
      return char32_t{0x0B};
    case 'c': {
      char32_t letter = fold_case(peek());
      if (letter < 'a' || letter > 'z') return fail("invalid unicode escape");
      ++pos_;
      // The letter's place in the alphabet: j is 106, and 106 % 32 = 10, a line feed.
      return letter % 32;
    }
    case '0':
      if (peek() >= '0' && peek() <= '9') return fail("invalid decimal escape");
      return char32_t{0};
    case 'x': {
      int hi = hex_value(peek()), lo = hex_value(peek(1));
      if (hi < 0 || lo < 0) return fail("invalid escape");
      pos_ += 2;
      return static_cast<char32_t>(hi * 16 + lo);
    }
    case 'u':
      return unicode_escape();
    case '-':
      if (in_class) return c;
      return fail("invalid escape");
    case 'b':
      if (in_class) return char32_t{0x08};
      return fail("invalid escape");
    default:
      if (is_syntax_char(c)) return c;
      if (in_class && c < 128 &&
          std::string_view("&!#%,:;<=>@`~").find(static_cast<char>(c)) != std::string_view::npos)
        return c;
      return fail("invalid escape");  // includes \p{...}, \q{...}
  }
}

Result<char32_t> Compiler::unicode_escape() {
  if (eat('{')) {
    char32_t value = 0;
    int digits = 0;
    while (hex_value(peek()) >= 0) {
      value = value * 16 + static_cast<char32_t>(hex_value(peek()));
      ++pos_, ++digits;
      // Tested after each digit, so value is at most 0x10FFFF before the next multiplication and
      // cannot overflow, however many digits follow.
      if (value > 0x10FFFF) return fail("invalid unicode escape");
    }
    if (digits == 0 || !eat('}')) return fail("invalid unicode escape");
    return value;
  }
  auto four = [this]() -> std::optional<char32_t> {
    char32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hex_value(peek(static_cast<std::size_t>(i)));
      if (h < 0) return std::nullopt;
      value = value * 16 + static_cast<char32_t>(h);
    }
    pos_ += 4;
    return value;
  };
  auto unit = four();
  if (!unit) return fail("invalid unicode escape");
  if (*unit >= 0xD800 && *unit <= 0xDBFF && peek() == '\\' && peek(1) == 'u') {
    std::size_t save = pos_;
    pos_ += 2;
    auto low = four();
    if (low && *low >= 0xDC00 && *low <= 0xDFFF)
      return 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
    pos_ = save;
  }
  return *unit;
}

// After "[": a class of the "v" flag, with nested classes, ranges, and the set operations
// "&&" (intersection) and "--" (subtraction). String disjunctions (\q{...}) are refused.
Status Compiler::char_class(Code& out) {
  CharClass cls;
  // Here ^ stays a flag that the matcher applies, while a nested class is complemented at once. []
  // therefore matches nothing and [^] matches any code point, line breaks included.
  cls.negated = eat('^');
  auto ranges = class_contents(0);
  if (!ranges) return ranges.error();
  cls.ranges = std::move(*ranges);
  class_instruction(out, std::move(cls));
  return {};
}

// The members up to and including the closing "]", as a sorted set of ranges.
Result<Ranges> Compiler::class_contents(int depth) {
  if (depth > kMaxDepth) return fail("pattern nested too deeply");
  Ranges set;
  enum class Mode { Union, Intersection, Subtraction } mode = Mode::Union;
  bool first = true;
  for (;;) {
    if (at_end()) return fail("unterminated character class");
    if (eat(']')) return normalized(std::move(set));
    bool intersect = peek() == '&' && peek(1) == '&';
    bool subtract = peek() == '-' && peek(1) == '-';
    if (intersect || subtract) {
      Mode wanted = intersect ? Mode::Intersection : Mode::Subtraction;
      // An operator needs exactly one operand before it, and a chain keeps to one operator:
      // [ab&&c] and [a&&b--c] are refused, [a&&b&&c] is accepted.
      if (first || (mode != Mode::Union && mode != wanted) || set_size_ > 1)
        return fail("invalid set operation in character class");
      mode = wanted;
      pos_ += 2;
      auto operand = class_operand(depth, false);
      if (!operand) return operand.error();
      // Subtraction is intersection with the complement: for [[a-z]--[a-c]] the complement is 0 to
      // 0x60 and d to 0x10FFFF, which leaves d-z.
      set = intersect ? intersection(normalized(std::move(set)), normalized(std::move(*operand)))
                      : intersection(normalized(std::move(set)), complement(std::move(*operand)));
      continue;
    }
    if (mode != Mode::Union) return fail("invalid set operation in character class");
    auto operand = class_operand(depth, true);
    if (!operand) return operand.error();
    set.insert(set.end(), operand->begin(), operand->end());
    set_size_ = first ? 1 : set_size_ + 1;
    first = false;
  }
}

// One operand: a nested class, a class escape, a character, or (in a union) a range.
Result<Ranges> Compiler::class_operand(int depth, bool allow_range) {
  if (at_end()) return fail("unterminated character class");
  if (eat('[')) {
    bool negated = eat('^');
    // set_size_ is shared by all nesting levels. Without restoring it, the nested class in
    // [a&&[bc]&&d] would leave 2 behind and the second && would be refused.
    std::size_t saved = set_size_;
    auto nested = class_contents(depth + 1);
    set_size_ = saved;
    if (!nested) return nested;
    return negated ? complement(std::move(*nested)) : std::move(*nested);
  }
  auto lo = class_char();
  if (!lo) return lo.error();
  if (lo->second) return std::move(*lo->second);
  if (!allow_range || peek() != '-' || peek(1) == '-') return Ranges{{lo->first, lo->first}};
  ++pos_;
  auto hi = class_char();
  if (!hi) return hi.error();
  // hi->second is set for a class escape, so [a-\d] is refused along with a reversed range such as
  // [z-a].
  if (hi->second || hi->first < lo->first) return fail("invalid class range");
  return Ranges{{lo->first, hi->first}};
}

// A single class character, or the ranges of a class escape (\d and the like).
Result<std::pair<char32_t, std::optional<Ranges>>> Compiler::class_char() {
  if (at_end()) return fail("unterminated character class");
  char32_t c = peek();
  if (c < 128 && std::string_view("()[]{}/-|").find(static_cast<char>(c)) != std::string_view::npos)
    return fail("invalid character in character class");
  if (c == peek(1) && c < 128 &&
      std::string_view("&!#$%*+,.:;<=>?@^`~").find(static_cast<char>(c)) != std::string_view::npos)
    return fail("invalid set operation in character class");
  ++pos_;
  if (c != '\\') return std::pair<char32_t, std::optional<Ranges>>{c, std::nullopt};
  CharClass escaped;
  auto single = escape(true, escaped);
  if (!single) return single.error();
  if (*single != 0xFFFFFFFF)
    return std::pair<char32_t, std::optional<Ranges>>{*single, std::nullopt};
  // Turning \D into plain ranges lets it be merged with its neighbours in a union, which has no
  // place for a flag on one member.
  Ranges ranges = escaped.negated ? complement(escaped.ranges) : escaped.ranges;
  return std::pair<char32_t, std::optional<Ranges>>{0, std::move(ranges)};
}

}  // namespace morvella::url::regex
