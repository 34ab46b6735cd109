#pragma once
// The pieces a URL pattern is compiled from: the tokenizer, the pattern-string parser and its
// part list, and the generators of regexps and of normalised pattern strings. All strings are
// valid UTF-8; token indices are byte offsets into the tokenized input.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace morvella::url::pattern {

enum class TokenType {
  Open,    // {
  Close,   // }
  Regexp,  // (...)
  Name,    // :name
  Char,
  EscapedChar,    // \x
  OtherModifier,  // + or ?
  Asterisk,
  End,
  InvalidChar,
};

struct Token {
  TokenType type;
  std::size_t index;  // where the token starts in the input
  std::string value;
};

enum class TokenizePolicy { Strict, Lenient };

Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);
bool is_valid_name_code_point(char32_t cp, bool first);

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class Modifier { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
  PartType type;
  std::string value;  // fixed text, or the regexp of a regexp part
  Modifier modifier = Modifier::None;
  std::string name;
  std::string prefix;
  std::string suffix;
};

struct Options {
  std::string delimiter;  // one code point or empty
  std::string prefix;     // one code point or empty
  bool ignore_case = false;
};

inline const Options kDefaultOptions{"", "", false};
inline const Options kHostnameOptions{".", "", false};
inline const Options kPathnameOptions{"/", "/", false};

// Canonicalises a piece of fixed text of one component; an error rejects the pattern.
using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               const EncodingCallback& encode);

struct RegexpAndNames {
  std::string regexp;
  std::vector<std::string> names;
};
RegexpAndNames generate_regexp(const std::vector<Part>& parts, const Options& options);
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);
std::string segment_wildcard_regexp(const Options& options);
inline constexpr std::string_view kFullWildcardRegexp = ".*";

std::string escape_pattern_string(std::string_view input);
std::string escape_regexp_string(std::string_view input);

}  // namespace morvella::url::pattern

#include "support/url/url_pattern.hpp"

namespace morvella::url::pattern {

// Canonicalisation of component text, as URLs hold it. Errors reject a pattern or an input.
Result<std::string> canonicalize_protocol(std::string_view value);
Result<std::string> canonicalize_username(std::string_view value);
Result<std::string> canonicalize_password(std::string_view value);
Result<std::string> canonicalize_hostname(std::string_view value,
                                          std::optional<std::string_view> protocol = {});
Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
Result<std::string> canonicalize_port(std::string_view value,
                                      std::optional<std::string_view> protocol = {});
Result<std::string> canonicalize_pathname(std::string_view value);
Result<std::string> canonicalize_opaque_pathname(std::string_view value);
Result<std::string> canonicalize_search(std::string_view value);
Result<std::string> canonicalize_hash(std::string_view value);

// Whether a component is parsed as a pattern (kept as written) or as part of a URL to test.
enum class InitType { Pattern, Url };
// Fills and canonicalises a dictionary: `start` holds the values that components default to.
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type,
                                    const UrlPatternInit& start);

// Splits a constructor string into its components.
Result<UrlPatternInit> parse_constructor_string(std::string_view input);

}  // namespace morvella::url::pattern
