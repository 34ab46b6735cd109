// Regexp compiler: parses the pattern and emits a backtracking program. Every sub-expression
// is compiled into a fragment whose jump targets are relative to its own start, so that a
// quantified atom can be copied as often as its count asks.

#include <algorithm>
#include <map>

#include "support/url/url_pattern_regex_internal.hpp"

namespace morvella::url::regex {
namespace {

using Code = std::vector<Instruction>;

constexpr int kMaxCount = 1000;               // largest {n,m} count accepted
constexpr std::size_t kMaxProgram = 100'000;  // instructions
constexpr int kMaxDepth = 100;                // nesting of groups

bool has_target(Op op) { return op == Op::Split || op == Op::Jump || op == Op::Look; }

void append(Code& dst, const Code& src) {
  auto base = static_cast<std::int32_t>(dst.size());
  for (Instruction in : src) {
    if (has_target(in.op)) {
      in.x += base;
      if (in.op == Op::Split) in.y += base;
    }
    dst.push_back(in);
  }
}

void add_range(CharClass& c, char32_t lo, char32_t hi) { c.ranges.emplace_back(lo, hi); }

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

// Ranges of the complement of `c` (used for \D \W \S inside a class).
std::vector<std::pair<char32_t, char32_t>> complement(
    std::vector<std::pair<char32_t, char32_t>> r) {
  std::sort(r.begin(), r.end());
  std::vector<std::pair<char32_t, char32_t>> out;
  char32_t next = 0;
  for (auto [lo, hi] : r) {
    if (lo > next) out.emplace_back(next, lo - 1);
    next = std::max<char32_t>(next, hi + 1);
  }
  if (next <= 0x10FFFF) out.emplace_back(next, 0x10FFFF);
  return out;
}

using Ranges = std::vector<std::pair<char32_t, char32_t>>;

// Sorted, with overlapping and adjacent ranges merged.
Ranges normalized(Ranges r) {
  std::sort(r.begin(), r.end());
  Ranges out;
  for (auto range : r) {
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
  while (i < a.size() && j < b.size()) {
    char32_t lo = std::max(a[i].first, b[j].first), hi = std::min(a[i].second, b[j].second);
    if (lo <= hi) out.emplace_back(lo, hi);
    (a[i].second < b[j].second) ? ++i : ++j;
  }
  return out;
}

bool is_syntax_char(char32_t c) {
  return c < 128 &&
         std::string_view("^$\\.*+?()[]{}|/").find(static_cast<char>(c)) != std::string_view::npos;
}

int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  c = fold_case(c);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}

}  // namespace

class Compiler {
 public:
  Compiler(std::u32string pattern, bool ignore_case)
      : p_(std::move(pattern)), ignore_case_(ignore_case) {}

  Result<Regex> run() {
    if (auto scanned = scan_groups(); !scanned) return scanned.error();
    Code body;
    if (auto parsed = disjunction(body, 0); !parsed) return parsed.error();
    if (pos_ != p_.size()) return fail("unmatched ')'");
    Regex re;
    re.program_.push_back({Op::Save, 0, 0});
    append(re.program_, body);
    re.program_.push_back({Op::Save, 1, 0});
    re.program_.push_back({Op::Match, 0, 0});
    re.anchored_ = re.program_.size() > 1 && re.program_[1].op == Op::Begin;
    re.classes_ = std::move(classes_);
    re.group_count_ = total_groups_;
    re.register_count_ = 2 * (total_groups_ + 1) + marks_;
    re.ignore_case_ = ignore_case_;
    return re;
  }

 private:
  bool at_end() const { return pos_ >= p_.size(); }
  char32_t peek(std::size_t ahead = 0) const {
    return pos_ + ahead < p_.size() ? p_[pos_ + ahead] : 0xFFFFFFFF;
  }
  bool eat(char32_t c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }

  // Counts capturing groups and collects their names, so that backreferences may point ahead.
  Status scan_groups() {
    int class_depth = 0;
    for (std::size_t i = 0; i < p_.size(); ++i) {
      char32_t c = p_[i];
      if (c == '\\') {
        ++i;
      } else if (c == '[') {
        ++class_depth;
      } else if (class_depth > 0) {
        if (c == ']') --class_depth;
      } else if (c == '(') {
        if (i + 1 < p_.size() && p_[i + 1] == '?') {
          if (i + 2 < p_.size() && p_[i + 2] == '<' && i + 3 < p_.size() && p_[i + 3] != '=' &&
              p_[i + 3] != '!') {
            std::size_t end = i + 3;
            while (end < p_.size() && p_[end] != '>') ++end;
            std::u32string name = p_.substr(i + 3, end - (i + 3));
            if (names_.count(name)) return fail("duplicate group name");
            names_[name] = ++total_groups_;
          }
        } else {
          ++total_groups_;
        }
      }
    }
    return {};
  }

  Status disjunction(Code& out, int depth) {
    if (depth > kMaxDepth) return fail("pattern nested too deeply");
    std::vector<Code> alternatives(1);
    for (;;) {
      if (auto s = alternative(alternatives.back(), depth); !s) return s;
      if (!eat('|')) break;
      alternatives.emplace_back();
    }
    if (alternatives.size() == 1) {
      append(out, alternatives[0]);
      return {};
    }
    Code code;
    std::vector<std::size_t> jumps;
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
      bool last = i + 1 == alternatives.size();
      std::size_t split = code.size();
      if (!last) code.push_back({Op::Split, 0, 0});
      append(code, alternatives[i]);
      if (!last) {
        jumps.push_back(code.size());
        code.push_back({Op::Jump, 0, 0});
        code[split].x = static_cast<std::int32_t>(split + 1);
        code[split].y = static_cast<std::int32_t>(code.size());
      }
    }
    for (std::size_t j : jumps) code[j].x = static_cast<std::int32_t>(code.size());
    append(out, code);
    return size_ok(out);
  }

  Status alternative(Code& out, int depth) {
    while (!at_end() && peek() != '|' && peek() != ')') {
      if (auto s = term(out, depth); !s) return s;
    }
    return {};
  }

  static Status size_ok(const Code& code) {
    if (code.size() > kMaxProgram) return fail("pattern too large");
    return {};
  }

  Status term(Code& out, int depth) {
    char32_t c = peek();
    // Assertions: never quantified.
    if (c == '^' || c == '$') {
      ++pos_;
      out.push_back({c == '^' ? Op::Begin : Op::End, 0, 0});
      return no_quantifier();
    }
    if (c == '\\' && (peek(1) == 'b' || peek(1) == 'B')) {
      bool word = peek(1) == 'b';
      pos_ += 2;
      out.push_back({word ? Op::WordBoundary : Op::NotWordBoundary, 0, 0});
      return no_quantifier();
    }
    std::size_t groups_before = groups_seen_;
    Code atom;
    if (c == '(') {
      ++pos_;
      if (eat('?')) {
        if (eat(':')) {
          if (auto s = group_body(atom, depth); !s) return s;
        } else if (peek() == '=' || peek() == '!') {
          bool negative = peek() == '!';
          ++pos_;
          Code body;
          if (auto s = group_body(body, depth); !s) return s;
          atom.push_back({Op::Look, 0, negative ? 1 : 0});
          append(atom, body);
          atom.push_back({Op::Match, 0, 0});
          atom[0].x = static_cast<std::int32_t>(atom.size());
          append(out, atom);
          return no_quantifier();
        } else if (peek() == '<' && peek(1) != '=' && peek(1) != '!') {
          while (!at_end() && peek() != '>') ++pos_;
          if (!eat('>')) return fail("invalid group name");
          if (auto s = capture(atom, depth); !s) return s;
        } else {
          return fail("invalid group");  // lookbehind, modifiers and the like
        }
      } else {
        if (auto s = capture(atom, depth); !s) return s;
      }
    } else if (c == '.') {
      ++pos_;
      atom.push_back({Op::Any, 0, 0});
    } else if (c == '[') {
      ++pos_;
      if (auto s = char_class(atom); !s) return s;
    } else if (c == '\\') {
      ++pos_;
      if (auto s = atom_escape(atom); !s) return s;
    } else if (c == '*' || c == '+' || c == '?' || c == '{') {
      return fail("nothing to repeat");
    } else if (c == ']' || c == '}' || c == ')') {
      return fail("lone bracket");
    } else {
      ++pos_;
      literal(atom, c);
    }
    return quantified(out, atom, groups_before);
  }

  Status no_quantifier() {
    char32_t c = peek();
    if (c == '*' || c == '+' || c == '?' || c == '{') return fail("nothing to repeat");
    return {};
  }

  Status group_body(Code& out, int depth) {
    if (auto s = disjunction(out, depth + 1); !s) return s;
    if (!eat(')')) return fail("unterminated group");
    return {};
  }

  Status capture(Code& out, int depth) {
    auto index = static_cast<std::int32_t>(++groups_seen_);
    out.push_back({Op::Save, 2 * index, 0});
    if (auto s = group_body(out, depth); !s) return s;
    out.push_back({Op::Save, 2 * index + 1, 0});
    return {};
  }

  void literal(Code& out, char32_t c) {
    out.push_back({Op::Char, static_cast<std::int32_t>(ignore_case_ ? fold_case(c) : c), 0});
  }

  void class_instruction(Code& out, CharClass c) {
    out.push_back({Op::Class, static_cast<std::int32_t>(classes_.size()), 0});
    classes_.push_back(std::move(c));
  }

  Status quantified(Code& out, const Code& atom, std::size_t groups_before) {
    int min = 0, max = -1;  // -1: unbounded
    char32_t c = peek();
    if (c == '*') {
      ++pos_;
    } else if (c == '+') {
      ++pos_, min = 1;
    } else if (c == '?') {
      ++pos_, max = 1;
    } else if (c == '{') {
      ++pos_;
      auto first = number();
      if (!first) return fail("incomplete quantifier");
      min = max = *first;
      if (eat(',')) {
        max = -1;
        if (peek() != '}') {
          auto second = number();
          if (!second) return fail("incomplete quantifier");
          max = *second;
        }
      }
      if (!eat('}')) return fail("incomplete quantifier");
      if (max >= 0 && max < min) return fail("numbers out of order in quantifier");
      if (min > kMaxCount || max > kMaxCount) return fail("quantifier count too large");
    } else {
      append(out, atom);
      return size_ok(out);
    }
    bool greedy = !eat('?');
    Code reset;
    if (groups_seen_ > groups_before) {
      reset.push_back({Op::Reset, static_cast<std::int32_t>(2 * (groups_before + 1)),
                       static_cast<std::int32_t>(2 * (groups_seen_ + 1))});
    }
    int optional = max < 0 ? 1 : max - min;
    if ((atom.size() + 3) * static_cast<std::size_t>(min + optional) + out.size() > kMaxProgram)
      return fail("pattern too large");
    for (int i = 0; i < min; ++i) append(out, reset), append(out, atom);
    if (optional == 0) return {};
    auto mark = static_cast<std::int32_t>(marks_++);
    std::int32_t mark_register = -1 - mark;  // resolved once the group count is final
    Code loop;
    std::vector<std::size_t> splits;
    for (int i = 0; i < optional; ++i) {
      splits.push_back(loop.size());
      loop.push_back({Op::Split, 0, 0});
      loop.push_back({Op::Mark, mark_register, 0});
      append(loop, reset);
      append(loop, atom);
      loop.push_back({Op::Check, mark_register, 0});
      if (max < 0) loop.push_back({Op::Jump, 0, 0});  // back to the split
    }
    auto end = static_cast<std::int32_t>(loop.size());
    for (std::size_t s : splits) {
      auto body = static_cast<std::int32_t>(s + 1);
      loop[s].x = greedy ? body : end;
      loop[s].y = greedy ? end : body;
    }
    if (max < 0) loop.back().x = 0;
    append(out, loop);
    return size_ok(out);
  }

  std::optional<int> number() {
    if (peek() < '0' || peek() > '9') return std::nullopt;
    long value = 0;
    while (peek() >= '0' && peek() <= '9') {
      value = std::min<long>(value * 10 + static_cast<long>(peek() - '0'), 1'000'000);
      ++pos_;
    }
    return static_cast<int>(value);
  }

  // After a backslash outside a class.
  Status atom_escape(Code& out) {
    char32_t c = peek();
    if (c >= '1' && c <= '9') {
      auto n = number();
      if (static_cast<std::size_t>(*n) > total_groups_) return fail("invalid escape");
      out.push_back({Op::Backref, *n, 0});
      return {};
    }
    if (c == 'k') {
      ++pos_;
      if (!eat('<')) return fail("invalid named reference");
      std::size_t start = pos_;
      while (!at_end() && peek() != '>') ++pos_;
      auto found = names_.find(p_.substr(start, pos_ - start));
      if (!eat('>') || found == names_.end()) return fail("invalid named reference");
      out.push_back({Op::Backref, static_cast<std::int32_t>(found->second), 0});
      return {};
    }
    CharClass cls;
    auto single = escape(false, cls);
    if (!single) return single.error();
    if (*single == 0xFFFFFFFF) {
      class_instruction(out, std::move(cls));
    } else {
      literal(out, *single);
    }
    return {};
  }

  // A character escape or class escape after a backslash. Returns the code point, or
  // 0xFFFFFFFF with `cls` filled for \d \w \s and their negations.
  Result<char32_t> escape(bool in_class, CharClass& cls) {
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

  Result<char32_t> unicode_escape() {
    if (eat('{')) {
      char32_t value = 0;
      int digits = 0;
      while (hex_value(peek()) >= 0) {
        value = value * 16 + static_cast<char32_t>(hex_value(peek()));
        ++pos_, ++digits;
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
  Status char_class(Code& out) {
    CharClass cls;
    cls.negated = eat('^');
    auto ranges = class_contents(0);
    if (!ranges) return ranges.error();
    cls.ranges = std::move(*ranges);
    class_instruction(out, std::move(cls));
    return {};
  }

  // The members up to and including the closing "]", as a sorted set of ranges.
  Result<Ranges> class_contents(int depth) {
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
        if (first || (mode != Mode::Union && mode != wanted) || set_size_ > 1)
          return fail("invalid set operation in character class");
        mode = wanted;
        pos_ += 2;
        auto operand = class_operand(depth, false);
        if (!operand) return operand.error();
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
  Result<Ranges> class_operand(int depth, bool allow_range) {
    if (at_end()) return fail("unterminated character class");
    if (eat('[')) {
      bool negated = eat('^');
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
    if (hi->second || hi->first < lo->first) return fail("invalid class range");
    return Ranges{{lo->first, hi->first}};
  }

  // A single class character, or the ranges of a class escape (\d and the like).
  Result<std::pair<char32_t, std::optional<Ranges>>> class_char() {
    if (at_end()) return fail("unterminated character class");
    char32_t c = peek();
    if (c < 128 &&
        std::string_view("()[]{}/-|").find(static_cast<char>(c)) != std::string_view::npos)
      return fail("invalid character in character class");
    if (c == peek(1) && c < 128 &&
        std::string_view("&!#$%*+,.:;<=>?@^`~").find(static_cast<char>(c)) !=
            std::string_view::npos)
      return fail("invalid set operation in character class");
    ++pos_;
    if (c != '\\') return std::pair<char32_t, std::optional<Ranges>>{c, std::nullopt};
    CharClass escaped;
    auto single = escape(true, escaped);
    if (!single) return single.error();
    if (*single != 0xFFFFFFFF)
      return std::pair<char32_t, std::optional<Ranges>>{*single, std::nullopt};
    Ranges ranges = escaped.negated ? complement(escaped.ranges) : escaped.ranges;
    return std::pair<char32_t, std::optional<Ranges>>{0, std::move(ranges)};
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

Result<Regex> Regex::compile(std::string_view pattern, bool ignore_case) {
  std::u32string points;
  for (std::size_t i = 0; i < pattern.size();) points.push_back(decode_utf8(pattern, i));
  auto compiled = Compiler(std::move(points), ignore_case).run();
  if (!compiled) return compiled;
  // Loop registers follow the capture registers; they were numbered -1, -2, ... above.
  auto base = static_cast<std::int32_t>(2 * (compiled->group_count_ + 1));
  for (Instruction& in : compiled->program_) {
    if ((in.op == Op::Mark || in.op == Op::Check) && in.x < 0) in.x = base + (-1 - in.x);
  }
  return compiled;
}

Regex::Regex() = default;
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::Regex(const Regex&) = default;
Regex& Regex::operator=(const Regex&) = default;

}  // namespace morvella::url::regex
