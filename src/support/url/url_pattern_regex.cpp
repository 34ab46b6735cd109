// Regexp compiler, structure: alternatives, groups, lookaheads, quantifiers.

#include "support/url/url_pattern_regex_compiler.hpp"
#include "support/utf8.hpp"

namespace morvella::url::regex {
namespace {

// Compiles a regexp by recursive descent into a flat list of instructions. Regex::compile decodes
// the pattern and runs a Compiler, which first counts the groups and then parses through
// disjunction, alternative and term down to single atoms, with groups leading back to disjunction.
// Each level builds code whose targets count from its own start, and append shifts them when the
// piece is joined to a larger one. Loop registers carry negative numbers until compile resolves
// them as its last step.
bool has_target(Op op) { return op == Op::Split || op == Op::Jump || op == Op::Look; }

}  // namespace

// Targets move by the length dst had before the call: a Split to 1 and 3, appended after five
// instructions, points to 6 and 8. Only Split has a second target; in a Look, y is the negation
// flag and must stay as it is. dst and src must be different objects, because dst grows during the
// loop.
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

Result<Regex> Compiler::run() {
  if (auto scanned = scan_groups(); !scanned) return scanned.error();
  Code body;
  if (auto parsed = disjunction(body, 0); !parsed) return parsed.error();
  // The ')' of a group is taken by group_body, so one still standing here has no opener.
  if (pos_ != p_.size()) return fail("unmatched ')'");
  Regex re;
  re.program_.push_back({Op::Save, 0, 0});
  append(re.program_, body);
  re.program_.push_back({Op::Save, 1, 0});
  re.program_.push_back({Op::Match, 0, 0});
  // Instruction 0 is the Save, so the body starts at 1. "^a|b" starts with a Split and does not
  // count as anchored.
  re.anchored_ = re.program_.size() > 1 && re.program_[1].op == Op::Begin;
  re.classes_ = std::move(classes_);
  re.group_count_ = total_groups_;
  // Two registers for the whole match, two per group, then one per loop: two groups and one loop
  // need 7.
  re.register_count_ = 2 * (total_groups_ + 1) + marks_;
  re.ignore_case_ = ignore_case_;
  return re;
}

// Counts capturing groups and collects their names, so that backreferences may point ahead.
Status Compiler::scan_groups() {
  int class_depth = 0;
  for (std::size_t i = 0; i < p_.size(); ++i) {
    char32_t c = p_[i];
    if (c == '\\') {
      // Skips the escaped character, so that "\(" is not counted as a group.
      ++i;
    } else if (c == '[') {
      ++class_depth;
    } else if (class_depth > 0) {
      if (c == ']') --class_depth;
    } else if (c == '(') {
      if (i + 1 < p_.size() && p_[i + 1] == '?') {
        // "(?<=" and "(?<!" do not start a name, and other "(?" forms do not capture. Numbers
        // follow the order of the opening parentheses, as they do in capture: in "(a)(?<y>b)", y
        // is 2.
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

Status Compiler::disjunction(Code& out, int depth) {
  // group_body adds one to depth per nested group, so this bounds the recursion.
  if (depth > kMaxDepth) return fail("pattern nested too deeply");
  std::vector<Code> alternatives(1);
  for (;;) {
    if (auto s = alternative(alternatives.back(), depth); !s) return s;
    if (!eat('|')) break;
    alternatives.emplace_back();
  }
  // A single alternative is passed on without a Split, which also keeps a leading "^" in the place
  // where run looks for it.
  if (alternatives.size() == 1) {
    append(out, alternatives[0]);
    return {};
  }
  Code code;
  std::vector<std::size_t> jumps;
  for (std::size_t i = 0; i < alternatives.size(); ++i) {
    bool last = i + 1 == alternatives.size();
    std::size_t split = code.size();
    // Each alternative but the last gets a Split before it and a Jump after it. If a and b take
    // one instruction each, "a|b" is Split to 1 or 3, a, Jump to 4, b.
    if (!last) code.push_back({Op::Split, 0, 0});
    append(code, alternatives[i]);
    if (!last) {
      jumps.push_back(code.size());
      code.push_back({Op::Jump, 0, 0});
      code[split].x = static_cast<std::int32_t>(split + 1);
      code[split].y = static_cast<std::int32_t>(code.size());
    }
  }
  // The jumps can be filled in only now, when the length of all the alternatives is known.
  for (std::size_t j : jumps) code[j].x = static_cast<std::int32_t>(code.size());
  append(out, code);
  return size_ok(out);
}

// May emit nothing: in "a|" the second alternative is empty and matches the empty string. The '|'
// or ')' that ends it is left to the caller.
Status Compiler::alternative(Code& out, int depth) {
  while (!at_end() && peek() != '|' && peek() != ')') {
    if (auto s = term(out, depth); !s) return s;
  }
  return {};
}

Status Compiler::term(Code& out, int depth) {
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
  // Taken before the atom is parsed, so that quantified can tell which groups lie inside it.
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
        // The lookahead body is a small program with its own Match. x leads past that Match, to
        // where matching goes on: with a body of one instruction it is 3.
        atom.push_back({Op::Look, 0, negative ? 1 : 0});
        append(atom, body);
        atom.push_back({Op::Match, 0, 0});
        atom[0].x = static_cast<std::int32_t>(atom.size());
        append(out, atom);
        return no_quantifier();
      } else if (peek() == '<' && peek(1) != '=' && peek(1) != '!') {
        while (!at_end() && peek() != '>') ++pos_;
        // The name itself is skipped here, since scan_groups has already stored it with its
        // number.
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

Status Compiler::no_quantifier() {
  char32_t c = peek();
  if (c == '*' || c == '+' || c == '?' || c == '{') return fail("nothing to repeat");
  return {};
}

Status Compiler::group_body(Code& out, int depth) {
  if (auto s = disjunction(out, depth + 1); !s) return s;
  if (!eat(')')) return fail("unterminated group");
  return {};
}

Status Compiler::capture(Code& out, int depth) {
  // The number is taken before the body is parsed, so an outer group comes before the groups
  // inside it. Group 1 uses registers 2 and 3.
  auto index = static_cast<std::int32_t>(++groups_seen_);
  out.push_back({Op::Save, 2 * index, 0});
  if (auto s = group_body(out, depth); !s) return s;
  out.push_back({Op::Save, 2 * index + 1, 0});
  return {};
}

Status Compiler::quantified(Code& out, const Code& atom, std::size_t groups_before) {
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
    // "{2}" leaves both bounds at 2, "{2,}" makes max unbounded, and "{2,5}" reads a second
    // number.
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
  // Captures inside the atom are cleared at the start of each repetition, as JavaScript requires.
  // The end is exclusive: if the atom holds only group 1, the range is 2 to 4.
  if (groups_seen_ > groups_before) {
    reset.push_back({Op::Reset, static_cast<std::int32_t>(2 * (groups_before + 1)),
                     static_cast<std::int32_t>(2 * (groups_seen_ + 1))});
  }
  // An unbounded tail needs one copy that loops; a bounded one needs a copy per optional
  // repetition. "a{2,4}" has two required and two optional copies.
  int optional = max < 0 ? 1 : max - min;
  // Tested before anything is copied, so that large or nested counts fail without first building
  // the code.
  if ((atom.size() + 3) * static_cast<std::size_t>(min + optional) + out.size() > kMaxProgram)
    return fail("pattern too large");
  for (int i = 0; i < min; ++i) append(out, reset), append(out, atom);
  // With "{0}" nothing at all is emitted, but the groups inside the atom keep their numbers and
  // registers.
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
  // Every Split leaves to the same end, so stopping early skips all the remaining copies. A lazy
  // quantifier only swaps the two targets. For a greedy "a*" with a one-instruction atom, the
  // Split at 0 goes to 1 or 5.
  for (std::size_t s : splits) {
    auto body = static_cast<std::int32_t>(s + 1);
    loop[s].x = greedy ? body : end;
    loop[s].y = greedy ? end : body;
  }
  // The target 0 is the loop's own first Split; append turns it into the final position.
  if (max < 0) loop.back().x = 0;
  append(out, loop);
  return size_ok(out);
}

std::optional<int> Compiler::number() {
  if (peek() < '0' || peek() > '9') return std::nullopt;
  long value = 0;
  while (peek() >= '0' && peek() <= '9') {
    // Capped so that a long row of digits cannot overflow, while all of its digits are still
    // consumed.
    value = std::min<long>(value * 10 + static_cast<long>(peek() - '0'), 1'000'000);
    ++pos_;
  }
  return static_cast<int>(value);
}

// After a backslash outside a class.
Status Compiler::atom_escape(Code& out) {
  char32_t c = peek();
  if (c >= '1' && c <= '9') {
    auto n = number();
    // Compared with the total from scan_groups and not with the groups seen so far, so "\1(a)" is
    // accepted.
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
  // 0xFFFFFFFF lies above every code point and marks an escape whose result is in cls instead of
  // being a single character.
  if (*single == 0xFFFFFFFF) {
    class_instruction(out, std::move(cls));
  } else {
    literal(out, *single);
  }
  return {};
}

Result<Regex> Regex::compile(std::string_view pattern, bool ignore_case) {
  std::u32string points;
  // From here on, positions count code points and not bytes.
  for (std::size_t i = 0; i < pattern.size();) points.push_back(utf8::next_lossy(pattern, i));
  auto compiled = Compiler(std::move(points), ignore_case).run();
  if (!compiled) return compiled;
  // Loop registers follow the capture registers; they were numbered -1, -2, ... above.
  auto base = static_cast<std::int32_t>(2 * (compiled->group_count_ + 1));
  // With one group, base is 4, so -1 becomes register 4 and -2 becomes 5. Copies of one loop body
  // share a number and so also a register.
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
