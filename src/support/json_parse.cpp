// Strict JSON parser (RFC 8259). Failure texts and their positions follow one convention: a
// failure found on a character already consumed points at that character, a failure found while
// looking ahead points at the character looked at (column counted from 1; 0 at a line start).

#include <charconv>
#include <cstring>
#include <iterator>

#include "support/json.hpp"
#include "support/utf8.hpp"

namespace morvella::json {
namespace {

constexpr int kMaxDepth = 128;  // the 128th nested container is refused

// Recursive descent over one text, with index_ as the only cursor. A parse method returns true
// with index_ just past what it read, or false with error_ filled in, and callers pass the false
// straight up. After a failure the stacks may still hold unfinished elements, so one Parser serves
// one document.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Result<Value> parse_document() {
    Value root;
    if (!parse_value(root, kMaxDepth)) return failure();
    skip_whitespace();
    if (index_ < text_.size()) {
      fail_peek("trailing characters");
      return failure();
    }
    return root;
  }

 private:
  // --- positions and failures -------------------------------------------------------------

  Position position_of(std::size_t index) {
    // Counting resumes from the last position asked for, so rising requests scan the text once
    // overall instead of once per value. An earlier index starts again from the top.
    if (index < cached_index_) {
      cached_index_ = 0;
      cached_line_ = 1;
      cached_line_start_ = 0;
    }
    for (std::size_t i = cached_index_; i < index; ++i) {
      if (text_[i] == '\n') {
        ++cached_line_;
        cached_line_start_ = i + 1;
      }
    }
    cached_index_ = index;
    return Position{cached_line_, static_cast<std::uint32_t>(index - cached_line_start_)};
  }

  // Failure at the last consumed character.
  bool fail(const char* what) {
    set_error(what, position_of(index_));
    return false;
  }
  // Failure at the character being looked at.
  bool fail_peek(const char* what) {
    // One past the cursor is where it would stand had the character been consumed. At the end of
    // the text the limit makes the position fall on the last character.
    set_error(what, position_of(std::min(text_.size(), index_ + 1)));
    return false;
  }
  void set_error(const char* what, Position at) {
    error_ = std::string(what) + " at line " + std::to_string(at.line) + " column " +
             std::to_string(at.column);
  }
  // Moves the text out of error_, so it can be called once per failure.
  Error failure() { return fail_text(std::move(error_)); }
  static Error fail_text(std::string text) { return morvella::fail(std::move(text)); }

  // --- characters ---------------------------------------------------------------------------

  bool at_end() const { return index_ >= text_.size(); }
  // Needs at_end() to be false; the index is not checked here.
  char peek() const { return text_[index_]; }

  void skip_whitespace() {
    while (index_ < text_.size()) {
      char c = text_[index_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return;
      ++index_;
    }
  }

  // --- values -------------------------------------------------------------------------------

  bool parse_value(Value& out, int depth) {
    skip_whitespace();
    if (at_end()) return fail_peek("EOF while parsing a value");
    // Taken after the white space, so the span covers the value alone.
    Position start = position_of(index_);
    bool ok = false;
    switch (peek()) {
      case 'n':
        // The value is assigned even when the word is wrong; the test of ok after the switch keeps
        // it from being used.
        ok = parse_literal("null");
        out = Value();
        break;
      case 't':
        ok = parse_literal("true");
        out = Value::boolean(true);
        break;
      case 'f':
        ok = parse_literal("false");
        out = Value::boolean(false);
        break;
      case '"': {
        std::string s;
        ++index_;
        ok = parse_string(s);
        out = Value::string(std::move(s));
        break;
      }
      case '[':
        // depth is the number of levels still allowed plus one. The outermost container sees 128
        // and passes 127 down, so the 128th nested one sees 1 and is refused before the recursion
        // goes deeper.
        if (depth <= 1) return fail_peek("recursion limit exceeded");
        ++index_;
        ok = parse_array(out, depth - 1);
        break;
      case '{':
        if (depth <= 1) return fail_peek("recursion limit exceeded");
        ++index_;
        ok = parse_object(out, depth - 1);
        break;
      default:
        if (peek() == '-' || (peek() >= '0' && peek() <= '9')) {
          ok = parse_number(out);
        } else {
          return fail_peek("expected value");
        }
    }
    if (!ok) return false;
    // Containers have already set the spans of their children; this adds the span of the value
    // itself, ending just past its last character.
    out.set_span(start, position_of(index_));
    return true;
  }

  bool parse_literal(std::string_view word) {
    // What follows the word is left to the caller: "nullx" passes here and then fails as trailing
    // characters.
    ++index_;  // first letter already matched
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (at_end()) return fail("EOF while parsing a value");
      char c = text_[index_++];
      if (c != word[i]) return fail("expected ident");
    }
    return true;
  }

  bool parse_number(Value& out) {
    std::size_t begin = index_;
    bool negative = false;
    if (peek() == '-') {
      negative = true;
      ++index_;
    }
    // Reached by a lone "-".
    if (at_end()) return fail("EOF while parsing a value");
    char first = text_[index_++];
    std::uint64_t significand = 0;
    bool overflow = false;
    if (first == '0') {
      // A leading zero must stand alone, so "01" is refused at the "1".
      if (!at_end() && peek() >= '0' && peek() <= '9') return fail_peek("invalid number");
    } else if (first >= '1' && first <= '9') {
      significand = static_cast<std::uint64_t>(first - '0');
      while (!at_end() && peek() >= '0' && peek() <= '9') {
        auto digit = static_cast<std::uint64_t>(peek() - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. At
        // 1844674407370955161 a further 5 still fits and gives UINT64_MAX, while a 6 makes the
        // limit 1844674407370955160 and sets overflow. The remaining digits are then only stepped
        // over.
        if (significand > (UINT64_MAX - digit) / 10) overflow = true;
        if (!overflow) significand = significand * 10 + digit;
        ++index_;
      }
    } else {
      return fail("invalid number");
    }
    // An integer too large for 64 bits is read again from its text as a double.
    bool is_float = overflow;
    if (!at_end() && peek() == '.') {
      is_float = true;
      ++index_;
      if (!digits()) return false;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      is_float = true;
      ++index_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++index_;
      if (at_end()) return fail("EOF while parsing a value");
      char c = text_[index_];
      // Steps past the bad character first, because fail() reports the last consumed one.
      if (c < '0' || c > '9') return ++index_, fail("invalid number");
      while (!at_end() && peek() >= '0' && peek() <= '9') ++index_;
    }
    if (!is_float) {
      if (!negative) {
        out = Value::unsigned_integer(significand);
        return true;
      }
      // The limit is 2^63, the size of INT64_MIN. Subtracting from zero in unsigned arithmetic
      // reaches that value without signed overflow. "-0" and anything below INT64_MIN go on to the
      // double path.
      if (significand != 0 && significand <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
        out = Value::signed_integer(static_cast<std::int64_t>(0 - significand));
        return true;
      }
    }
    return to_double(text_.substr(begin, index_ - begin), out);
  }

  // At least one digit after a decimal point.
  bool digits() {
    // Uses the looking-ahead form of failure, as the character after the point has not been
    // consumed: "1.x" is reported at the "x".
    if (at_end()) return fail_peek("EOF while parsing a value");
    if (peek() < '0' || peek() > '9') return fail_peek("invalid number");
    while (!at_end() && peek() >= '0' && peek() <= '9') ++index_;
    return true;
  }

  bool to_double(std::string_view token, Value& out) {
    // The sign is taken off here and put back at the end, so "-0" gives -0.0 and a tiny negative
    // number also keeps its sign.
    bool negative = token.front() == '-';
    std::string_view digits_text = negative ? token.substr(1) : token;
    double d = 0;
    auto [ptr, ec] =
        std::from_chars(digits_text.data(), digits_text.data() + digits_text.size(), d);
    // from_chars() reports too large and too small with the same code and leaves d alone, so the
    // text itself has to tell them apart. "1e400" has magnitude 401 and fails; "1e-400" has -399
    // and reads as zero.
    if (ec == std::errc::result_out_of_range) {
      if (decimal_magnitude(digits_text) > 0) return fail("number out of range");
      d = 0;  // too small to represent: reads as zero
    } else if (ec != std::errc() || ptr != digits_text.data() + digits_text.size()) {
      return fail("invalid number");
    }
    out = Value::floating(negative ? -d : d);
    return true;
  }

  // Roughly the power of ten of a number text: positive means large, otherwise tiny.
  static long long decimal_magnitude(std::string_view t) {
    // Counts integer digits from the first nonzero one, or takes one off for each zero between the
    // point and the first nonzero digit, then adds the exponent. "123.4e2" gives 3 + 2 = 5, and
    // "0.001e5" gives -2 + 5 = 3.
    std::size_t i = 0;
    long long magnitude = 0;
    bool seen_nonzero = false;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
      if (t[i] != '0') seen_nonzero = true;
      if (seen_nonzero) ++magnitude;
    }
    if (i < t.size() && t[i] == '.') {
      for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        if (seen_nonzero) continue;
        if (t[i] != '0') {
          seen_nonzero = true;
        } else {
          --magnitude;
        }
      }
    }
    long long exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
      ++i;
      bool neg = false;
      if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
      for (; i < t.size(); ++i) {
        // Stops growing at seven digits, so a very long exponent cannot overflow.
        if (exponent < 1000000) exponent = exponent * 10 + (t[i] - '0');
      }
      if (neg) exponent = -exponent;
    }
    return magnitude + exponent;
  }

  // After the opening quote; consumes the closing quote.
  bool parse_string(std::string& out) {
    while (true) {
      // Plain characters are copied a run at a time. A run ends at a quote, a backslash or a
      // control byte, all of them ASCII, so it cannot cut a well-formed multi-byte character in
      // two and can be checked for UTF-8 by itself.
      std::size_t run = index_;
      while (index_ < text_.size()) {
        auto c = static_cast<unsigned char>(text_[index_]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++index_;
      }
      std::string_view raw = text_.substr(run, index_ - run);
      if (!utf8::is_valid(raw)) return fail_utf8(run);
      out.append(raw);
      if (at_end()) return fail("EOF while parsing a string");
      // Consumed before it is judged, so a control character is reported at its own place.
      char c = text_[index_++];
      if (c == '"') return true;
      if (c != '\\')
        return fail("control character (\\u0000-\\u001F) found while parsing a string");
      if (!parse_escape(out)) return false;
    }
  }

  bool fail_utf8(std::size_t run_start) {
    // Moves the cursor back from the end of the run to one past the valid prefix, so that fail()
    // points at the byte following that prefix.
    index_ = run_start + utf8::valid_prefix(text_.substr(run_start, index_ - run_start)) + 1;
    return fail("invalid unicode code point");
  }

  bool parse_escape(std::string& out) {
    if (at_end()) return fail("EOF while parsing a string");
    char c = text_[index_++];
    switch (c) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return fail("invalid escape");
    }
    std::uint32_t unit = 0;
    if (!hex4(unit)) return false;
    std::uint32_t code = unit;
    // A low surrogate is accepted only as the second half of a pair.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone leading surrogate in hex escape");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (index_ + 1 >= text_.size() || text_[index_] != '\\' || text_[index_ + 1] != 'u') {
        // Consumes the character found in place of the second escape, so the failure points at it;
        // at the end of the text there is nothing to step over.
        if (index_ < text_.size()) ++index_;
        return fail("unexpected end of hex escape");
      }
      index_ += 2;
      std::uint32_t low = 0;
      if (!hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
      code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    utf8::append(out, code);
    return true;
  }

  bool hex4(std::uint32_t& value) {
    // Adds to what value holds, so callers pass in zero. Exactly four digits are consumed: "00e9"
    // gives 0xE9.
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail("EOF while parsing a string");
      char c = text_[index_++];
      std::uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return fail("invalid escape");
      }
      value = value * 16 + digit;
    }
    return true;
  }

  // After '['. Elements gather on a stack shared by all levels, so that each finished array
  // gets one allocation of the right size.
  bool parse_array(Value& out, int depth) {
    // Marks where this array's elements begin. In [1,[2,3]] the outer base is 0 and the inner base
    // is 1; the inner array takes 2 and 3 off the stack before it is pushed as one element of the
    // outer.
    const std::size_t base = item_stack_.size();
    skip_whitespace();
    if (at_end()) return fail_peek("EOF while parsing a list");
    if (peek() != ']') {
      while (true) {
        // Parsed into a local, not in place on the stack, because nested arrays push to the same
        // stack and may move its storage.
        Value item;
        if (!parse_value(item, depth)) return false;
        item_stack_.push_back(std::move(item));
        skip_whitespace();
        if (at_end()) return fail_peek("EOF while parsing a list");
        char c = peek();
        if (c == ']') break;
        if (c != ',') return fail_peek("expected `,` or `]`");
        ++index_;
        skip_whitespace();
        // Checked before the next peek(), which must not read past the end.
        if (at_end()) return fail_peek("EOF while parsing a value");
        if (peek() == ']') return fail_peek("trailing comma");
      }
    }
    ++index_;
    // Made from the index only now, since an iterator taken at the start would not survive the
    // stack growing.
    auto first = item_stack_.begin() + static_cast<std::ptrdiff_t>(base);
    out = Value::array(std::vector<Value>(std::make_move_iterator(first),
                                          std::make_move_iterator(item_stack_.end())));
    item_stack_.erase(first, item_stack_.end());
    return true;
  }

  // After '{'.
  bool parse_object(Value& out, int depth) {
    // Same scheme as parse_array(), on a stack of its own.
    const std::size_t base = member_stack_.size();
    skip_whitespace();
    if (at_end()) return fail_peek("EOF while parsing an object");
    if (peek() != '}') {
      while (true) {
        // The end has been ruled out on both ways here, before the loop and after each comma.
        if (peek() != '"') return fail_peek("key must be a string");
        ++index_;
        Member member;
        if (!parse_string(member.key)) return false;
        skip_whitespace();
        member.key_end = position_of(index_);
        if (at_end()) return fail_peek("EOF while parsing an object");
        if (peek() != ':') return fail_peek("expected `:`");
        ++index_;
        if (!parse_value(member.value, depth)) return false;
        // Pushed without looking for an equal key, which is how duplicates survive in text order.
        member_stack_.push_back(std::move(member));
        skip_whitespace();
        if (at_end()) return fail_peek("EOF while parsing an object");
        char c = peek();
        if (c == '}') break;
        if (c != ',') return fail_peek("expected `,` or `}`");
        ++index_;
        skip_whitespace();
        if (at_end()) return fail_peek("EOF while parsing a value");
        if (peek() == '}') return fail_peek("trailing comma");
      }
    }
    ++index_;
    auto first = member_stack_.begin() + static_cast<std::ptrdiff_t>(base);
    out = Value::object(std::vector<Member>(std::make_move_iterator(first),
                                            std::make_move_iterator(member_stack_.end())));
    member_stack_.erase(first, member_stack_.end());
    return true;
  }

  // A view, so the text must outlive the parser. The finished values own copies of their strings
  // and do not depend on it.
  std::string_view text_;
  std::size_t index_ = 0;
  std::vector<Value> item_stack_;
  std::vector<Member> member_stack_;
  std::string error_;
  std::size_t cached_index_ = 0;
  std::uint32_t cached_line_ = 1;
  std::size_t cached_line_start_ = 0;
};

}  // namespace

Result<Value> parse(std::string_view text) { return Parser(text).parse_document(); }

// Builds the whole tree and drops it, so it costs as much as parse() and accepts exactly the same
// texts.
Status check(std::string_view text) {
  auto parsed = parse(text);
  if (!parsed) return std::move(parsed).error();
  return {};
}

}  // namespace morvella::json
