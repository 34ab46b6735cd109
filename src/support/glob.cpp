#include "support/glob.hpp"

#include <cstddef>

#include "support/utf8.hpp"

namespace morvella {
namespace {

// Splits text into code points. A byte that does not start a well-formed UTF-8 sequence stands
// for itself as a value above U+10FFFF, so broken text still matches only itself.
std::vector<std::uint32_t> code_points(std::string_view text) {
  std::vector<std::uint32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Step step = utf8::decode(text, i);
    if (step.code_point) {
      out.push_back(*step.code_point);
      i += step.length;
    } else {
      out.push_back(0x110000u + static_cast<unsigned char>(text[i]));
      ++i;
    }
  }
  return out;
}

}  // namespace

bool GlobPattern::Token::accepts(std::uint32_t c) const {
  switch (kind) {
    case kLiteral:
      return c == literal;
    case kAnyOne:
    case kAnyRun:
      return true;
    case kClass:
      for (const auto& [low, high] : ranges) {
        if (c >= low && c <= high) return !negated;
      }
      return negated;
  }
  return false;
}

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
  GlobPattern out;
  out.text_ = std::string(pattern);
  std::vector<std::uint32_t> p = code_points(pattern);
  for (std::size_t i = 0; i < p.size(); ++i) {
    Token token;
    token.kind = Token::kLiteral;
    if (p[i] == '*') {
      if (!out.tokens_.empty() && out.tokens_.back().kind == Token::kAnyRun) continue;
      token.kind = Token::kAnyRun;
    } else if (p[i] == '?') {
      token.kind = Token::kAnyOne;
    } else if (p[i] == '[') {
      token.kind = Token::kClass;
      std::size_t j = i + 1;
      if (j < p.size() && p[j] == '!') {
        token.negated = true;
        ++j;
      }
      // A "]" right after the opening (or after "!") is a member, not the end.
      bool first = true;
      for (; j < p.size() && (first || p[j] != ']'); first = false) {
        std::uint32_t low = p[j];
        if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
          if (p[j + 2] < low) return fail("invalid range in glob pattern");
          token.ranges.emplace_back(low, p[j + 2]);
          j += 3;
        } else {
          token.ranges.emplace_back(low, low);
          ++j;
        }
      }
      if (j >= p.size()) return fail("unclosed '[' in glob pattern");
      i = j;
    } else {
      token.literal = p[i];
    }
    out.tokens_.push_back(std::move(token));
  }
  return out;
}

bool GlobPattern::matches(std::string_view label) const {
  std::vector<std::uint32_t> s = code_points(label);
  // Greedy walk that remembers the last "*": on a mismatch, let that "*" take one more
  // character and retry from just after it. Linear in practice, quadratic at worst.
  std::size_t t = 0, c = 0;
  std::size_t star = tokens_.size(), star_from = 0;
  while (c < s.size()) {
    if (t < tokens_.size() && tokens_[t].kind == Token::kAnyRun) {
      star = t++;
      star_from = c;
    } else if (t < tokens_.size() && tokens_[t].accepts(s[c])) {
      ++t;
      ++c;
    } else if (star != tokens_.size()) {
      t = star + 1;
      c = ++star_from;
    } else {
      return false;
    }
  }
  while (t < tokens_.size() && tokens_[t].kind == Token::kAnyRun) ++t;
  return t == tokens_.size();
}

bool glob_matches(std::string_view pattern, std::string_view label) {
  auto compiled = GlobPattern::compile(pattern);
  return compiled && compiled->matches(label);
}

}  // namespace morvella
