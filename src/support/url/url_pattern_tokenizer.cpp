// Tokenizer of pattern strings.

#include "support/url/url_pattern_internal.hpp"
#include "support/url/url_pattern_regex.hpp"
#include "support/utf8.hpp"

namespace morvella::url::pattern {
namespace {

bool in(char32_t cp, char32_t lo, char32_t hi) { return cp >= lo && cp <= hi; }

// Non-ASCII code points that are neither letters nor combining marks: punctuation, symbols,
// emoji, surrogates, private use and specials. A compact stand-in for the Unicode ID_Start and
// ID_Continue properties, good for every script that names are written in.
bool is_non_identifier(char32_t cp) {
  return in(cp, 0x80, 0xA9) || in(cp, 0xAB, 0xB4) || in(cp, 0xB6, 0xB9) || in(cp, 0xBB, 0xBF) ||
         cp == 0xD7 || cp == 0xF7 || in(cp, 0x2000, 0x206F) || in(cp, 0x20A0, 0x20CF) ||
         in(cp, 0x2190, 0x2BFF) || in(cp, 0x2E00, 0x2E7F) || in(cp, 0x3000, 0x3004) ||
         in(cp, 0x3008, 0x3020) || cp == 0x3030 || in(cp, 0x303D, 0x303F) ||
         in(cp, 0xD800, 0xF8FF) || in(cp, 0xFE10, 0xFE1F) || in(cp, 0xFE30, 0xFE6F) ||
         in(cp, 0xFF00, 0xFF0F) || in(cp, 0xFF1A, 0xFF20) || in(cp, 0xFF3B, 0xFF40) ||
         in(cp, 0xFF5B, 0xFF65) || in(cp, 0xFFF0, 0xFFFF) || in(cp, 0x1F000, 0x1FBFF) ||
         in(cp, 0xE0000, 0xE00FF) || in(cp, 0xE01F0, 0x10FFFF);
}

// Combining marks and other code points that may continue a name but not start one.
bool is_continue_only(char32_t cp) {
  return in(cp, 0x300, 0x36F) || in(cp, 0x20D0, 0x20FF) || in(cp, 0xFE00, 0xFE0F) ||
         in(cp, 0xFE20, 0xFE2F) || in(cp, 0xE0100, 0xE01EF) || cp == 0xB7;
}

class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  Result<std::vector<Token>> run() {
    while (index_ < input_.size()) {
      next_index_ = index_;
      char32_t cp = next_code_point();
      if (cp == '*') {
        add_default(TokenType::Asterisk);
      } else if (cp == '+' || cp == '?') {
        add_default(TokenType::OtherModifier);
      } else if (cp == '\\') {
        if (next_index_ >= input_.size()) {
          if (auto s = error(next_index_, index_); !s) return s.error();
          continue;
        }
        std::size_t escaped_index = next_index_;
        next_code_point();
        add(TokenType::EscapedChar, next_index_, escaped_index, next_index_ - escaped_index);
      } else if (cp == '{') {
        add_default(TokenType::Open);
      } else if (cp == '}') {
        add_default(TokenType::Close);
      } else if (cp == ':') {
        if (auto s = name(); !s) return s.error();
      } else if (cp == '(') {
        if (auto s = regexp(); !s) return s.error();
      } else {
        add(TokenType::Char, next_index_, index_, next_index_ - index_);
      }
    }
    add(TokenType::End, index_, index_, 0);
    return std::move(tokens_);
  }

 private:
  char32_t next_code_point() { return utf8::next_lossy(input_, next_index_); }

  void add(TokenType type, std::size_t next_position, std::size_t value_position,
           std::size_t value_length) {
    tokens_.push_back({type, index_, std::string(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  void add_default(TokenType type) { add(type, next_index_, index_, next_index_ - index_); }

  Status error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::Strict) return fail("invalid pattern");
    add(TokenType::InvalidChar, next_position, value_position, next_position - value_position);
    return {};
  }

  Status name() {
    std::size_t name_start = next_index_;
    std::size_t position = name_start;
    while (position < input_.size()) {
      next_index_ = position;
      char32_t cp = next_code_point();
      if (!is_valid_name_code_point(cp, position == name_start)) break;
      position = next_index_;
    }
    if (position <= name_start) return error(name_start, index_);
    add(TokenType::Name, position, name_start, position - name_start);
    return {};
  }

  Status regexp() {
    int depth = 1;
    std::size_t start = next_index_;
    std::size_t position = start;
    while (position < input_.size()) {
      next_index_ = position;
      char32_t cp = next_code_point();
      if (cp >= 0x80 || (position == start && cp == '?')) return error(start, index_);
      if (cp == '\\') {
        if (next_index_ >= input_.size()) return error(start, index_);
        if (next_code_point() >= 0x80) return error(start, index_);
        position = next_index_;
        continue;
      }
      if (cp == ')') {
        if (--depth == 0) {
          position = next_index_;
          break;
        }
      } else if (cp == '(') {
        ++depth;
        if (next_index_ >= input_.size()) return error(start, index_);
        std::size_t temporary = next_index_;
        if (next_code_point() != '?') return error(start, index_);  // no capturing groups
        next_index_ = temporary;
      }
      position = next_index_;
    }
    if (depth != 0) return error(start, index_);
    std::size_t length = position - start - 1;
    if (length == 0) return error(start, index_);
    add(TokenType::Regexp, position, start, length);
    return {};
  }

  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
};

}  // namespace

bool is_valid_name_code_point(char32_t cp, bool first) {
  if (cp == '$' || cp == '_') return true;
  if (cp < 0x80) {
    bool letter = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    return letter || (!first && cp >= '0' && cp <= '9');
  }
  if (!first && (cp == 0x200C || cp == 0x200D)) return true;
  if (is_continue_only(cp)) return !first;
  return !is_non_identifier(cp);
}

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
  return Tokenizer(input, policy).run();
}

}  // namespace morvella::url::pattern
