// Regexp matcher: a backtracking interpreter with an explicit stack. Choice points and
// register changes go on one stack; failing pops it, undoing register changes until it
// reaches a choice point. Every instruction costs one step of a shared budget.

#include "support/url/url_pattern_regex_internal.hpp"
#include "support/utf8.hpp"

namespace morvella::url::regex {

namespace {

struct Frame {
  std::int32_t pc;     // choice point: where to resume; -1: undo entry
  std::int32_t slot;   // undo entry: register to restore
  std::int64_t value;  // choice point: position; undo entry: old register value
};

// Holds references only, so the program, the text and the step counter must outlive it. The
// counter belongs to the caller, which lets every start position and every lookahead draw on one
// budget.
class Matcher {
 public:
  Matcher(const std::vector<Instruction>& program, const std::vector<CharClass>& classes,
          const std::u32string& text, bool ignore_case, std::uint64_t& steps, std::uint64_t limit)
      : program_(program),
        classes_(classes),
        text_(text),
        ignore_case_(ignore_case),
        steps_(steps),
        limit_(limit) {}

  // Runs from `pc` at `pos` with `regs`; on success `regs` holds the final registers.
  bool run(std::int32_t pc, std::int64_t pos, std::vector<std::int64_t>& regs) {
    // Each call has its own stack, so a lookahead body cannot backtrack into the code around it,
    // and its choice points vanish once it has matched.
    std::vector<Frame> stack;
    auto set = [&](std::int32_t slot, std::int64_t value) {
      auto& r = regs[static_cast<std::size_t>(slot)];
      stack.push_back({-1, slot, r});
      r = value;
    };
    const auto n = static_cast<std::int64_t>(text_.size());
    for (;;) {
      if (++steps_ > limit_) return false;
      if (stack.size() > limit_ / 4) {  // memory bound: give up like an exhausted budget
        // Pushing the counter past the limit tells callers that the run was cut short; a bare
        // false would look like an ordinary failure.
        steps_ = limit_ + 1;
        return false;
      }
      const Instruction& in = program_[static_cast<std::size_t>(pc)];
      bool ok = true;
      switch (in.op) {
        case Op::Char:
          ok = pos < n && static_cast<std::int32_t>(fold(at(pos))) == in.x;
          if (ok) ++pos, ++pc;
          break;
        case Op::Any:
          ok = pos < n && !is_line_terminator(at(pos));
          if (ok) ++pos, ++pc;
          break;
        case Op::Class:
          ok = pos < n && in_class(classes_[static_cast<std::size_t>(in.x)], at(pos));
          if (ok) ++pos, ++pc;
          break;
        case Op::Split:
          // x is tried first and y is kept for later, so the order of the two targets decides
          // whether a loop is greedy or lazy.
          stack.push_back({in.y, 0, pos});
          pc = in.x;
          break;
        case Op::Jump:
          pc = in.x;
          break;
        case Op::Save:
        case Op::Mark:
          set(in.x, pos);
          ++pc;
          break;
        case Op::Reset:
          for (std::int32_t s = in.x; s < in.y; ++s) {
            if (regs[static_cast<std::size_t>(s)] != -1) set(s, -1);
          }
          ++pc;
          break;
        // Without this, a loop whose body can match nothing, as in (a*)*, could go round at one
        // position until the budget is gone.
        case Op::Check:
          ok = regs[static_cast<std::size_t>(in.x)] != pos;
          ++pc;
          break;
        case Op::Begin:
          ok = pos == 0, ++pc;
          break;
        case Op::End:
          ok = pos == n, ++pc;
          break;
        case Op::WordBoundary:
        case Op::NotWordBoundary:
          // word_at is false outside the text, so the start of "foo" is a boundary, while no
          // boundary exists in an empty text.
          ok = (word_at(pos - 1) != word_at(pos)) == (in.op == Op::WordBoundary), ++pc;
          break;
        case Op::Backref: {
          std::int64_t start = regs[2 * static_cast<std::size_t>(in.x)];
          std::int64_t end = regs[2 * static_cast<std::size_t>(in.x) + 1];
          // A group that is unset, or whose end lies before its new start, matches the empty
          // string: ok stays true and pos does not move.
          if (start >= 0 && end >= start) {
            std::int64_t length = end - start;
            ok = pos + length <= n;
            for (std::int64_t i = 0; ok && i < length; ++i)
              ok = fold(at(start + i)) == fold(at(pos + i));
            if (ok) pos += length;
          }
          ++pc;
          break;
        }
        case Op::Look: {
          // The body works on a copy, so whatever a failed or negative lookahead captured is
          // dropped with it.
          std::vector<std::int64_t> inner = regs;
          bool matched = run(pc + 1, pos, inner);
          // Must come before the result is used: a negative lookahead would otherwise take an
          // exhausted budget for success.
          if (steps_ > limit_) return false;
          ok = matched != (in.y == 1);
          if (ok && matched) {  // a positive lookahead keeps its captures
            for (std::size_t s = 0; s < regs.size(); ++s) {
              // Copied through set, so that backtracking past the lookahead also takes its
              // captures back.
              if (inner[s] != regs[s]) set(static_cast<std::int32_t>(s), inner[s]);
            }
          }
          pc = in.x;
          break;
        }
        case Op::Match:
          return true;
      }
      if (ok) continue;
      // Undo entries come off newest first, which leaves each register with the value it had when
      // the choice point was pushed.
      for (;;) {  // backtrack
        if (stack.empty()) return false;
        Frame f = stack.back();
        stack.pop_back();
        if (f.pc < 0) {
          regs[static_cast<std::size_t>(f.slot)] = f.value;
          continue;
        }
        pc = f.pc;
        pos = f.value;
        break;
      }
    }
  }

 private:
  char32_t at(std::int64_t i) const { return text_[static_cast<std::size_t>(i)]; }
  char32_t fold(char32_t c) const { return ignore_case_ ? fold_case(c) : c; }
  bool word_at(std::int64_t i) const {
    return i >= 0 && i < static_cast<std::int64_t>(text_.size()) && is_word_char(at(i));
  }
  bool in_class(const CharClass& cls, char32_t c) const {
    auto contains = [&](char32_t x) {
      for (auto [lo, hi] : cls.ranges) {
        if (x >= lo && x <= hi) return true;
      }
      return false;
    };
    bool found = contains(c);
    // Only ASCII letters are tried in both cases. Without the letter test, @ (0x40) would become
    // 0x60 and match a backtick. Negation comes last, so under the case-insensitive flag [^a]
    // refuses A as well.
    if (!found && ignore_case_ && c < 128 && ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))
      found = contains(c | 0x20) || contains(c & ~char32_t{0x20});
    return found != cls.negated;
  }

  const std::vector<Instruction>& program_;
  const std::vector<CharClass>& classes_;
  const std::u32string& text_;
  bool ignore_case_;
  std::uint64_t& steps_;
  std::uint64_t limit_;
};

}  // namespace

std::optional<std::vector<std::optional<std::string>>> Regex::exec(std::string_view input) const {
  // A default-constructed Regex has no instructions, and run would read past the end of the
  // program.
  if (program_.empty()) return std::nullopt;
  std::u32string text;
  std::vector<std::size_t> offsets;  // byte offset of each code point, and of the end
  for (std::size_t i = 0; i < input.size();) {
    offsets.push_back(i);
    text.push_back(utf8::next_lossy(input, i));
  }
  // The extra entry lets a match that ends at the end of the text be mapped back: "café" has 4
  // code points but 5 bytes, and position 4 maps to byte 5.
  offsets.push_back(input.size());
  std::uint64_t steps = 0;
  const std::uint64_t limit = kStepBudget + kStepsPerCodePoint * text.size();
  Matcher matcher(program_, classes_, text, ignore_case_, steps, limit);
  std::vector<std::int64_t> regs(register_count_, -1);
  // The position after the last code point is tried too, since a pattern may match the empty
  // string there.
  std::size_t last_start = anchored_ ? 0 : text.size();
  for (std::size_t start = 0; start <= last_start; ++start) {
    std::fill(regs.begin(), regs.end(), -1);
    if (matcher.run(0, static_cast<std::int64_t>(start), regs)) {
      std::vector<std::optional<std::string>> groups;
      for (std::size_t g = 0; g <= group_count_; ++g) {
        // Registers 2g and 2g + 1 hold the start and end of group g, and group 0 is the whole
        // match.
        std::int64_t from = regs[2 * g], to = regs[2 * g + 1];
        if (from < 0 || to < from) {
          groups.emplace_back();
          continue;
        }
        std::size_t a = offsets[static_cast<std::size_t>(from)];
        std::size_t b = offsets[static_cast<std::size_t>(to)];
        // Cut from the original bytes and not from the decoded text, so malformed input comes back
        // unchanged.
        groups.emplace_back(std::string(input.substr(a, b - a)));
      }
      return groups;
    }
    // The budget covers the whole search, so later start positions would fail at once.
    if (steps > limit) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace morvella::url::regex
