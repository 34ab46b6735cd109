#include "support/glob.hpp"

#include <cstddef>

namespace morvella {
namespace {

// Splits text into code points. A byte that does not start a well-formed UTF-8 sequence stands
// for itself as a value above U+10FFFF, so broken text still matches only itself.
std::vector<std::uint32_t> code_points(std::string_view text) {
  std::vector<std::uint32_t> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80    ? 1
                         : lead >= 0xF0 ? 4
                         : lead >= 0xE0 ? 3
                         : lead >= 0xC0 ? 2
                                        : 0;
    std::uint32_t code = length == 1 ? lead : lead & (0x7Fu >> length);
    bool ok = length > 0 && lead <= 0xF4 && i + length <= text.size();
    for (std::size_t k = 1; ok && k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      ok = (next & 0xC0) == 0x80;
      code = code << 6 | (next & 0x3F);
    }
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    ok = ok && code >= kSmallest[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    if (ok) {
      out.push_back(code);
      i += length;
    } else {
      out.push_back(0x110000u + lead);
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
