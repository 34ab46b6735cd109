#include "support/url/url_pattern.hpp"

#include <gtest/gtest.h>

namespace morvella::url {
namespace {

// How remote rows of the access table use patterns: the page origin either matches or not.
TEST(UrlPattern, OriginPatternsAdmitOnlyTheirOrigins) {
  auto pattern = UrlPattern::compile("https://*.example.com");
  ASSERT_TRUE(pattern) << pattern.error().message;
  struct Case {
    const char* url;
    bool admitted;
  } cases[] = {
      {"https://app.example.com", true},
      {"https://app.example.com/orders/1?x#y", true},
      {"https://APP.Example.com/", true},      // hosts are canonicalised first
      {"https://app.example.com:443/", true},  // the default port is no port
      {"https://example.com/", false},         // "*." needs a label before the domain
      {"https://app.example.com.evil.org/", false},
      {"https://evil.org/?https://app.example.com", false},
      {"http://app.example.com/", false},
      {"https://app.example.com:8443/", false},  // no port in the pattern means the default
      {"https://user@app.example.com/", true},   // credentials are not part of the pattern
      {"not a url", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(pattern->test(c.url), c.admitted) << c.url;
}

TEST(UrlPattern, ComponentDictionariesAndBaseUrls) {
  UrlPatternInit init;
  init.pathname = "/api/:version(v\\d+)/*";
  init.base_url = "https://api.example.com/ignored?q";
  auto pattern = UrlPattern::compile(init);
  ASSERT_TRUE(pattern) << pattern.error().message;
  EXPECT_EQ(pattern->protocol(), "https");
  EXPECT_EQ(pattern->hostname(), "api.example.com");
  EXPECT_EQ(pattern->search(), "*");  // a given pathname stops inheritance from the base
  EXPECT_TRUE(pattern->has_regexp_groups());

  auto result = pattern->exec("https://api.example.com/api/v2/orders/7?full");
  ASSERT_TRUE(result);
  using Groups = std::vector<std::pair<std::string, std::optional<std::string>>>;
  EXPECT_EQ(result->pathname.groups, (Groups{{"version", "v2"}, {"0", "orders/7"}}));
  EXPECT_FALSE(pattern->test("https://api.example.com/api/vX/orders"));

  auto relative = UrlPattern::compile("/orders/:id?", "https://shop.example.com");
  ASSERT_TRUE(relative);
  auto optional = relative->exec("https://shop.example.com/orders");
  ASSERT_TRUE(optional);
  EXPECT_EQ(optional->pathname.groups, (Groups{{"id", std::nullopt}}));
}

TEST(UrlPattern, IgnoreCaseAppliesToPathSearchAndHash) {
  auto pattern = UrlPattern::compile("https://example.com/Orders/*\\?Sort=*", std::nullopt,
                                     UrlPatternOptions{true});
  ASSERT_TRUE(pattern);
  EXPECT_TRUE(pattern->test("https://example.com/orders/1?sort=asc"));
  auto exact = UrlPattern::compile("https://example.com/Orders/*");
  ASSERT_TRUE(exact);
  EXPECT_FALSE(exact->test("https://example.com/orders/1"));
}

TEST(UrlPattern, PatternsThatCannotBeCompiledAreErrors) {
  for (const char* text : {
           "/no/protocol",                   // a relative pattern needs a base URL
           "https://example.com/(\\p{L}+)",  // unicode property escapes are refused
           "https://example.com/((?<=a)b)",  // so is lookbehind
           "https://example.com/(unclosed",
           "https://example.com/:id/:id",  // duplicate group names
           "https://exa mple.com/",        // not a valid hostname
           "https://example.com:99999/",   // port out of range
       }) {
    EXPECT_FALSE(UrlPattern::compile(text)) << text;
  }
}

TEST(UrlPattern, WhatCannotBeTestedIsNoMatch) {
  auto any = UrlPattern::compile(UrlPatternInit{});
  ASSERT_TRUE(any);
  EXPECT_TRUE(any->test("https://example.com/"));
  EXPECT_FALSE(any->test("/relative"));  // no base URL
  EXPECT_FALSE(any->test("/relative", "not a base"));
  UrlPatternInit input;
  input.pathname = "/x";
  EXPECT_FALSE(any->match(input, "https://example.com"));  // dictionary plus base: error
  UrlPatternInit bad_port;
  bad_port.port = "http";
  EXPECT_FALSE(any->test(bad_port));  // input not canonicalisable

  // The first alternative backtracks exponentially before the second would match: the step
  // budget ends the test, and the answer is "no match", never "match".
  auto slow = UrlPattern::compile("https://example.com/((?:(?:a|a)*(?:a|a)*x|.*))");
  ASSERT_TRUE(slow);
  EXPECT_TRUE(slow->test("https://example.com/aaaa"));
  EXPECT_FALSE(slow->test("https://example.com/" + std::string(60, 'a')));
}

TEST(UrlPattern, LongInputsMatchLinearPatterns) {
  auto pattern = UrlPattern::compile("https://example.com/files/*");
  ASSERT_TRUE(pattern);
  std::string url = "https://example.com/files/" + std::string(100'000, 'f');
  EXPECT_TRUE(pattern->test(url));
  EXPECT_FALSE(pattern->test("https://example.com/other/" + std::string(100'000, 'f')));
}

}  // namespace
}  // namespace morvella::url
