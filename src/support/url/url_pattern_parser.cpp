// Pattern strings to part lists, and part lists to regexps and to normalised pattern strings.

#include <algorithm>

#include "support/url/url_pattern_internal.hpp"
#include "support/url/url_pattern_regex.hpp"
#include "support/utf8.hpp"

namespace morvella::url::pattern {
namespace {

// Turns the tokens of a pattern string into a list of parts, and turns such a list back into a
// regexp or into a pattern string. PatternParser walks the tokens once: literal text gathers in
// pending_, and a named, regexp, wildcard or modified piece first flushes that text as a
// fixed-text part, so parts_ keeps source order. Literal text passes through the encode callback
// before it is stored, and the first error ends the parse. Both generators read the finished list:
// one pairs names with capturing groups, the other adds braces and escapes where the plain
// spelling would parse differently.
class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const Options& options, const EncodingCallback& encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_(segment_wildcard_regexp(options)) {}

  // A parser is good for one run, because index_ only moves forward and parts_ is moved out at the
  // end.
  Result<std::vector<Part>> run() {
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume(TokenType::Char);
      const Token* name_token = try_consume(TokenType::Name);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
      if (name_token || regexp_or_wildcard) {
        std::string prefix = char_token ? char_token->value : "";
        // Only the component's own prefix character binds to the part that follows. In a pathname,
        // "/:id" gives the part the prefix "/", but in "a:id" the "a" becomes fixed text of its
        // own.
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_ += prefix;
          prefix.clear();
        }
        if (auto s = flush_pending(); !s) return s.error();
        const Token* modifier = try_consume_modifier();
        if (auto s = add_part(prefix, name_token, regexp_or_wildcard, "", modifier); !s)
          return s.error();
        continue;
      }
      const Token* fixed = char_token ? char_token : try_consume(TokenType::EscapedChar);
      if (fixed) {
        pending_ += fixed->value;
        continue;
      }
      if (try_consume(TokenType::Open)) {
        // Inside braces, any text may serve as prefix or suffix. Without a name, regexp or
        // wildcard, all the text lands in the prefix and the suffix is empty, which is why
        // add_part can ignore the suffix in that case. A nested brace fails at the Close test.
        std::string prefix = consume_text();
        name_token = try_consume(TokenType::Name);
        regexp_or_wildcard = try_consume_regexp_or_wildcard(name_token);
        std::string suffix = consume_text();
        if (!try_consume(TokenType::Close)) return fail("invalid pattern");
        const Token* modifier = try_consume_modifier();
        if (auto s = add_part(prefix, name_token, regexp_or_wildcard, suffix, modifier); !s)
          return s.error();
        continue;
      }
      // Only End is valid here; a stray modifier or closing brace is an error.
      if (auto s = flush_pending(); !s) return s.error();
      if (!try_consume(TokenType::End)) return fail("invalid pattern");
    }
    return std::move(parts_);
  }

 private:
  // The pointer refers into tokens_, which does not change after construction, so run can hold
  // several of them at once.
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier() {
    const Token* token = try_consume(TokenType::OtherModifier);
    return token ? token : try_consume(TokenType::Asterisk);
  }
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::Regexp);
    // A star straight after a name is left for try_consume_modifier: ":id*" repeats the name,
    // while "**" is a wildcard followed by a modifier.
    if (!name_token && !token) token = try_consume(TokenType::Asterisk);
    return token;
  }
  std::string consume_text() {
    std::string result;
    for (;;) {
      const Token* token = try_consume(TokenType::Char);
      if (!token) token = try_consume(TokenType::EscapedChar);
      if (!token) return result;
      result += token->value;
    }
  }

  // The whole run of text is encoded in one call, so "a{b}c" reaches the callback as "abc" and not
  // in three pieces.
  Status flush_pending() {
    if (pending_.empty()) return {};
    auto encoded = encode_(pending_);
    if (!encoded) return encoded.error();
    pending_.clear();
    parts_.push_back({PartType::FixedText, std::move(*encoded), Modifier::None, "", "", ""});
    return {};
  }

  Status add_part(const std::string& prefix, const Token* name_token,
                  const Token* regexp_or_wildcard, const std::string& suffix,
                  const Token* modifier_token) {
    Modifier modifier = Modifier::None;
    if (modifier_token) {
      modifier = modifier_token->value == "?"   ? Modifier::Optional
                 : modifier_token->value == "*" ? Modifier::ZeroOrMore
                                                : Modifier::OneOrMore;
    }
    // Braces without a modifier change nothing about plain text, so it joins pending_ and can
    // merge with its neighbours.
    if (!name_token && !regexp_or_wildcard && modifier == Modifier::None) {
      pending_ += prefix;
      return {};
    }
    if (auto s = flush_pending(); !s) return s;
    if (!name_token && !regexp_or_wildcard) {
      // "{}?" yields no part, though the text before it has been flushed by now.
      if (prefix.empty()) return {};
      auto encoded = encode_(prefix);
      if (!encoded) return encoded.error();
      parts_.push_back({PartType::FixedText, std::move(*encoded), modifier, "", "", ""});
      return {};
    }
    std::string regexp_value;
    if (!regexp_or_wildcard) {
      regexp_value = segment_wildcard_;
    } else if (regexp_or_wildcard->type == TokenType::Asterisk) {
      regexp_value = kFullWildcardRegexp;
    } else {
      regexp_value = regexp_or_wildcard->value;
    }
    PartType type = PartType::Regexp;
    // A regexp spelled exactly like a wildcard becomes that wildcard, so "(.*)" and "*" give the
    // same part type. The value is cleared because the generators rebuild it from the type.
    if (regexp_value == segment_wildcard_) {
      type = PartType::SegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      type = PartType::FullWildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token) {
      name = name_token->value;
    } else {
      name = std::to_string(next_numeric_name_++);
    }
    for (const Part& part : parts_) {
      if (part.name == name) return fail("duplicate name in pattern");
    }
    auto encoded_prefix = encode_(prefix);
    if (!encoded_prefix) return encoded_prefix.error();
    auto encoded_suffix = encode_(suffix);
    if (!encoded_suffix) return encoded_suffix.error();
    parts_.push_back({type, std::move(regexp_value), modifier, std::move(name),
                      std::move(*encoded_prefix), std::move(*encoded_suffix)});
    return {};
  }

  std::vector<Token> tokens_;
  // Held by reference: the options and the callback must outlive the parser.
  const Options& options_;
  const EncodingCallback& encode_;
  std::string segment_wildcard_;
  std::vector<Part> parts_;
  std::string pending_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
};

std::string_view modifier_string(Modifier modifier) {
  switch (modifier) {
    case Modifier::Optional:
      return "?";
    case Modifier::ZeroOrMore:
      return "*";
    case Modifier::OneOrMore:
      return "+";
    case Modifier::None:
      break;
  }
  return "";
}

// Works byte by byte, which suits UTF-8 as long as specials holds only ASCII: no byte of a
// multi-byte character can equal one of those.
std::string escaped(std::string_view input, std::string_view specials) {
  std::string out;
  for (char c : input) {
    if (specials.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// Tells the numbers that add_part hands out to unnamed parts from written names.
bool starts_with_digit(const std::string& s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

char32_t first_code_point(std::string_view s) {
  std::size_t i = 0;
  return s.empty() ? 0 : utf8::next_lossy(s, i);
}

}  // namespace

std::string escape_pattern_string(std::string_view input) { return escaped(input, "+*?:{}()\\"); }
std::string escape_regexp_string(std::string_view input) {
  return escaped(input, ".+*?^${}()[]|/\\");
}

std::string segment_wildcard_regexp(const Options& options) {
  // With the delimiter "/" this gives "[^\/]+?". An empty delimiter gives "[^]+?", which in
  // JavaScript syntax accepts any character.
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               const EncodingCallback& encode) {
  auto tokens = tokenize(input, TokenizePolicy::Strict);
  if (!tokens) return tokens.error();
  return PatternParser(std::move(*tokens), options, encode).run();
}

// A part other than fixed text adds one name and one capturing group, in the same order. Capturing
// groups inside a regexp part's own value would shift that pairing.
RegexpAndNames generate_regexp(const std::vector<Part>& parts, const Options& options) {
  RegexpAndNames out;
  std::string& r = out.regexp;
  r = "^";
  for (const Part& part : parts) {
    std::string_view modifier = modifier_string(part.modifier);
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) {
        r += escape_regexp_string(part.value);
      } else {
        // The group makes the modifier cover the whole text: "{ab}+" becomes "(?:ab)+", not "ab+".
        r += "(?:" + escape_regexp_string(part.value) + ")";
        r += modifier;
      }
      continue;
    }
    out.names.push_back(part.name);
    std::string value = part.value;
    if (part.type == PartType::SegmentWildcard) value = segment_wildcard_regexp(options);
    if (part.type == PartType::FullWildcard) value = kFullWildcardRegexp;
    bool single = part.modifier == Modifier::None || part.modifier == Modifier::Optional;
    if (part.prefix.empty() && part.suffix.empty()) {
      // For a repeated part the modifier sits inside the capture, which then holds the whole run
      // and not just the last repetition.
      r += single ? "(" + value + ")" : "((?:" + value + ")" + std::string(modifier) + ")";
      if (single) r += modifier;
      continue;
    }
    std::string prefix = escape_regexp_string(part.prefix);
    std::string suffix = escape_regexp_string(part.suffix);
    if (single) {
      // Prefix and suffix stay outside the capture but under the modifier: the pathname "/:id?"
      // becomes "(?:\/([^\/]+?))?", so the slash is optional together with the value.
      r += "(?:" + prefix + "(" + value + ")" + suffix + ")";
      r += modifier;
      continue;
    }
    // Repetitions are joined by suffix and prefix. The pathname "/:id+" becomes
    // "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))", which on "/a/b" captures "a/b".
    r += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" +
         suffix + ")";
    // The form above needs at least one value, so zero repetitions are allowed by making all of it
    // optional.
    if (part.modifier == Modifier::ZeroOrMore) r += "?";
  }
  r += "$";
  return out;
}

std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    std::string_view modifier = modifier_string(part.modifier);
    if (part.type == PartType::FixedText) {
      if (part.modifier == Modifier::None) {
        result += escape_pattern_string(part.value);
      } else {
        result += "{" + escape_pattern_string(part.value) + "}";
        result += modifier;
      }
      continue;
    }
    bool custom_name = !starts_with_digit(part.name);
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // A bare name would swallow what follows it. ":id" before the text "x" must be written
    // "{:id}x", and before an unnamed regexp "{:id}(...)", or the regexp would become that of the
    // name.
    if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
        part.modifier == Modifier::None && next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::FixedText) {
        needs_grouping = is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        needs_grouping = starts_with_digit(next->name);
      }
    }
    // Fixed text ending in the prefix character would lend it to this part on the next parse.
    // "/{:id}" therefore keeps its braces in a pathname, as "/:id" would move the slash into the
    // part.
    if (!needs_grouping && part.prefix.empty() && previous &&
        previous->type == PartType::FixedText && !options.prefix.empty() &&
        previous->value.size() >= options.prefix.size() &&
        previous->value.compare(previous->value.size() - options.prefix.size(),
                                options.prefix.size(), options.prefix) == 0) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::Regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::SegmentWildcard && !custom_name) {
      // An unnamed segment wildcard has no short form; add_part recognises this regexp and
      // restores the type.
      result += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::FullWildcard) {
      // Right after a part without a modifier, "*" would be read as that part's modifier, so
      // "(.*)" is written instead. The same goes for a star after this part's own name.
      if (!custom_name &&
          (!previous || previous->type == PartType::FixedText ||
           previous->modifier != Modifier::None || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(" + std::string(kFullWildcardRegexp) + ")";
      }
    }
    // The backslash ends the name: name "a" with suffix "bar" is written "{:a\bar}", since
    // "{:abar}" would be one longer name.
    if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    // Placed after the closing brace, so that it applies to the group with its prefix and suffix.
    result += modifier;
  }
  return result;
}

}  // namespace morvella::url::pattern
