/*
 * Exercises the engine through compile and exec alone. One table pairs patterns with the exact
 * captures they should give, a second list holds patterns that must not compile, and the last test
 * runs patterns that are costly to backtrack and a long input. In the table a match is flattened
 * to one string, so a single comparison covers the text, the number of groups and the groups that
 * took no part.
 */
#include "support/url/url_pattern_regex.hpp"

#include <gtest/gtest.h>

namespace morvella::url::regex {
namespace {

struct Case {
  const char* pattern = nullptr;
  const char* input = nullptr;
  // Expected groups joined by "|" ("-" for a group that did not take part), or nullptr.
  const char* groups = nullptr;
  bool ignore_case = false;
};

std::string joined(const std::vector<std::optional<std::string>>& groups) {
  std::string out;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i) out += '|';
    out += groups[i] ? *groups[i] : "-";
  }
  return out;
}

// Two rows pin down captures in loops. In ^(?:(a)|b)*$ the second iteration takes b, and group 1
// from the first must be cleared. In ^(.*)(.*)?$ the optional group could only match nothing, so
// it counts as not having taken part.
TEST(UrlPatternRegex, MatchesLikeEcmaScript) {
  const Case cases[] = {
      {"^\\/foo\\/([^\\/]+?)$", "/foo/bar", "/foo/bar|bar"},
      {"^\\/foo(?:\\/([^\\/]+?))?$", "/foo", "/foo|-"},
      {"^(.*)(.*)?$", "foobar", "foobar|foobar|-"},
      {"^((?:a|b)*?)(b*)$", "abbb", "abbb|a|bbb"},
      {"(a*)*b", "aac", nullptr},
      {"^(?:(a)|b)*$", "ab", "ab|-"},
      {"^(a)\\1$", "aa", "aa|a"},
      {"^(?<x>a)\\k<x>$", "aa", "aa|a"},
      {"^(?=ab)(a)", "ab", "a|a"},
      {"^(?!ab)a", "ab", nullptr},
      {"^FOO$", "foo", "foo", true},
      {"^[a-c]+$", "ABC", "ABC", true},
      {"^[^]+?$", "x\ny", "x\ny"},
      {"^a{2,3}$", "aaaa", nullptr},
      {"^a{2,}$", "aaaa", "aaaa"},
      {"\\bfoo\\b", "a foo b", "foo"},
      {"^caf.$", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"^[\\d\\-]+$", "1-2", "1-2"},
      {"^[[a-z]--[a-c]]+$", "xyz", "xyz"},
      {"^[[a-z]--[a-c]]+$", "abc", nullptr},
      {"^[\\d&&[0-1]]$", "1", "1"},
      {"^[^\\d&&[0-1]]$", "3", "3"},
      {"^\\u{1F6B2}$", "\xF0\x9F\x9A\xB2", "\xF0\x9F\x9A\xB2"},
  };
  for (const Case& c : cases) {
    auto re = Regex::compile(c.pattern, c.ignore_case);
    ASSERT_TRUE(re) << c.pattern << ": " << re.error().message;
    auto match = re->exec(c.input);
    if (!c.groups) {
      EXPECT_FALSE(match) << c.pattern;
    } else {
      ASSERT_TRUE(match) << c.pattern;
      EXPECT_EQ(joined(*match), c.groups) << c.pattern;
    }
  }
}

// In the last pattern each count is within 1000, but 1000 × 1000 copies exceed the limit of
// 100,000 instructions.
TEST(UrlPatternRegex, RefusesWhatItCannotRunFaithfully) {
  for (const char* pattern :
       {"(?<=a)b", "\\p{L}", "[ab&&c]", "[a&&b--c]", "[\\q{ab}]", "[(]",
        "(?i:a)",  "a{2,1}", "a**",     "(",         ")",         "[a",
        "a{",      "}",      "]",       "\\1",       "\\k<x>",    "\\a",
        "[a-]",    "(?R)",   "a{1001}", "^*",        "(?=a)*",    "(a{1000}){1000}"}) {
    EXPECT_FALSE(Regex::compile(pattern)) << pattern;
  }
}

// The first two inputs lack the final letter, so the point is that exec returns at all. The third
// gets 1,000,000 + 64 × 200,000 = 13,800,000 steps, enough to finish.
TEST(UrlPatternRegex, ExponentialPatternsGiveUpInsteadOfHanging) {
  auto re = Regex::compile("^(a|a)*(a|a)*(a|a)*b$");
  ASSERT_TRUE(re);
  EXPECT_FALSE(re->exec(std::string(40, 'a')));
  auto nested = Regex::compile("^((((.*)*)*)*)*x$");
  ASSERT_TRUE(nested);
  EXPECT_FALSE(nested->exec(std::string(10'000, 'y')));
  auto long_input = Regex::compile("^(.*)$");
  ASSERT_TRUE(long_input);
  auto match = long_input->exec(std::string(200'000, 'z'));
  ASSERT_TRUE(match);
  EXPECT_EQ((*match)[1]->size(), 200'000u);
}

}  // namespace
}  // namespace morvella::url::regex
