#pragma once
// URL patterns: the pattern syntax of the web's URLPattern, compiled once and tested against
// URLs. The access table uses them for the page origins that remote rows admit.
//
//   auto pattern = morvella::url::UrlPattern::compile("https://*.example.com/*");
//   if (!pattern) return pattern.error();              // "invalid pattern", ...
//   pattern->test("https://app.example.com/orders");     // true
//   pattern->exec("https://app.example.com/orders")->hostname.groups;  // {"0": "app"}
//
// A pattern is either a constructor string (with an optional base URL) or a dictionary of
// components. Named groups (":id"), wildcards ("*"), regexp groups ("(\\d+)"), modifiers
// ("?", "*", "+"), "{...}" groups and the case-insensitive option are supported. Regexp groups
// run on a bounded engine (see url_pattern_regex.hpp for what it refuses); a pattern whose
// regexp it refuses does not compile, and a test that exhausts its step budget is "no match".

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"
#include "support/url/url_pattern_regex.hpp"

namespace morvella::url {

// Components of a pattern or of an input; an absent member is "not given".
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;
};

struct UrlPatternOptions {
  bool ignore_case = false;  // pathname, search and hash only
};

struct UrlPatternComponentResult {
  std::string input;
  // Group name and the text it matched; nullopt for a group that did not take part.
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct UrlPatternResult {
  UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

class UrlPattern {
 public:
  // A constructor string such as "https://example.com/:section/*". Without `base_url`, the
  // string must name a protocol.
  static Result<UrlPattern> compile(std::string_view pattern,
                                    std::optional<std::string_view> base_url = std::nullopt,
                                    UrlPatternOptions options = {});
  // A dictionary of components; absent components match anything unless `base_url` fills them.
  static Result<UrlPattern> compile(const UrlPatternInit& init, UrlPatternOptions options = {});

  // Matching. `test` and `exec` treat every failure (an input that does not parse, a
  // dictionary with a base URL argument, an exhausted step budget) as no match.
  bool test(std::string_view url, std::optional<std::string_view> base_url = std::nullopt) const;
  bool test(const UrlPatternInit& input) const;
  std::optional<UrlPatternResult> exec(
      std::string_view url, std::optional<std::string_view> base_url = std::nullopt) const;
  std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;
  // The same, reporting misuse as an error: a dictionary input given together with a base URL.
  Result<std::optional<UrlPatternResult>> match(const UrlPatternInit& input,
                                                std::optional<std::string_view> base_url) const;

  // The normalised pattern string of each component.
  const std::string& protocol() const { return protocol_.pattern; }
  const std::string& username() const { return username_.pattern; }
  const std::string& password() const { return password_.pattern; }
  const std::string& hostname() const { return hostname_.pattern; }
  const std::string& port() const { return port_.pattern; }
  const std::string& pathname() const { return pathname_.pattern; }
  const std::string& search() const { return search_.pattern; }
  const std::string& hash() const { return hash_.pattern; }
  bool has_regexp_groups() const;

  struct Component {
    std::string pattern;
    regex::Regex regexp;
    std::vector<std::string> group_names;
    bool has_regexp_groups = false;
  };

 private:
  static Result<UrlPattern> create(const UrlPatternInit& init, UrlPatternOptions options);
  std::optional<UrlPatternResult> match_components(const UrlPatternInit& values) const;

  Component protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
};

}  // namespace morvella::url
