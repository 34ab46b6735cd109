/*
 * Runs tables of pattern, label and expected result through the glob code, so a new case is one
 * more row. Each row of the first table is checked twice, through a compiled GlobPattern and
 * through glob_matches(), which compiles afresh, so the two ways must agree. The second table pins
 * the exact failure texts, and the last test checks that the pattern text survives compiling.
 */
#include "support/glob.hpp"

#include <gtest/gtest.h>

#include <string>

namespace morvella {
namespace {

TEST(Glob, MatchesWholeLabelsCaseSensitively) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  // Hex escapes spell out raw UTF-8 bytes. A lone "\xC3" in a pattern becomes a value above
  // U+10FFFF, while "\xC3\xA9" in a label decodes to U+00E9, so the last row does not match
  // although both start with the same byte.
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},  // the whole label, not a prefix
      {"main", "xmain", false},
      {"main", "", false},
      {"", "", true},
      {"*", "", true},
      {"*", "anything at all", true},
      {"main*", "main", true},
      {"main*", "main-settings", true},
      {"*-view", "editor-view", true},
      {"*-view", "editor-views", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZcd", false},
      {"a**b", "ab", true},
      {"a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"?", "x", true},
      {"?", "", false},
      {"?", "xy", false},
      {"??", "\xC3\xA9x", true},  // one character, not one byte
      {"w-?", "w-\xE2\x82\xAC", true},
      {"[abc]", "b", true},
      {"[abc]", "d", false},
      {"[a-c]x", "cx", true},
      {"[!a-c]x", "cx", false},
      {"[!a-c]x", "dx", true},
      {"[]]", "]", true},
      {"[!]]", "]", false},
      {"[!]]", "a", true},
      {"[a-]", "-", true},
      {"[*?]", "*", true},
      {"[*?]", "a", false},
      {"window-[0-9][0-9]", "window-42", true},
      {"window-[0-9][0-9]", "window-4x", false},
      {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true},
      {"a\\*", "a\\bc", true},  // backslash is an ordinary character
      {"a\\*", "a*", false},
      {"\xFF*", "\xFF-label", true},  // broken UTF-8 still matches itself
      {"\xC3*", "\xC3\xA9", false},
  };
  for (const Case& c : cases) {
    auto pattern = GlobPattern::compile(c.pattern);
    // Stops the test here on failure, since the next lines dereference the result.
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error().message;
    EXPECT_EQ(pattern->matches(c.label), c.matches) << c.pattern << " ~ " << c.label;
    EXPECT_EQ(glob_matches(c.pattern, c.label), c.matches) << c.pattern << " ~ " << c.label;
  }
}

TEST(Glob, RefusesBrokenPatterns) {
  struct Case {
    const char* pattern;
    const char* error;
  };
  // In "[!]" and "main[]" the "]" is the first member of its class, which leaves the class open.
  const Case cases[] = {
      {"[abc", "unclosed '[' in glob pattern"},   {"[", "unclosed '[' in glob pattern"},
      {"[!]", "unclosed '[' in glob pattern"},    {"main[]", "unclosed '[' in glob pattern"},
      {"[z-a]", "invalid range in glob pattern"},
  };
  for (const Case& c : cases) {
    auto pattern = GlobPattern::compile(c.pattern);
    ASSERT_FALSE(pattern) << c.pattern;
    EXPECT_EQ(pattern.error().message, c.error) << c.pattern;
    EXPECT_FALSE(glob_matches(c.pattern, c.pattern));
  }
}

TEST(Glob, KeepsItsText) { EXPECT_EQ(GlobPattern::compile("ma?n")->text(), "ma?n"); }

}  // namespace
}  // namespace morvella
