#include "platform/http/proxy.hpp"

#include <gtest/gtest.h>

#include <map>

namespace morvella::http {
namespace {

EnvironmentLookup fake_environment(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TargetUrl url(const char* text) { return *parse_target_url(text); }

std::string chosen(const char* target, std::map<std::string, std::string> env,
                   std::optional<std::string> option = std::nullopt) {
  std::optional<TargetUrl> option_proxy;
  if (option) option_proxy = *parse_proxy_url(*option);
  auto proxy = choose_proxy(url(target), option_proxy, fake_environment(std::move(env)));
  return proxy ? proxy->host + ":" + std::to_string(proxy->port) : "direct";
}

TEST(ProxyChoice, FollowsTheOptionThenTheEnvironmentRules) {
  struct Case {
    const char* target;
    std::map<std::string, std::string> env;
    std::optional<std::string> option;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"https://a.example/", {}, std::nullopt, "direct"},
      // The option wins over every variable, NO_PROXY included, for both schemes.
      {"https://a.example/",
       {{"HTTPS_PROXY", "http://env:1"}, {"NO_PROXY", "*"}},
       "http://opt:2",
       "opt:2"},
      {"http://a.example/", {{"HTTP_PROXY", "http://env:1"}}, "http://opt:2", "opt:2"},
      // ALL_PROXY for both schemes, overridden by the scheme's own variable.
      {"http://a.example/", {{"ALL_PROXY", "http://all:1"}}, std::nullopt, "all:1"},
      {"https://a.example/", {{"all_proxy", "http://all:1"}}, std::nullopt, "all:1"},
      {"https://a.example/",
       {{"ALL_PROXY", "http://all:1"}, {"HTTPS_PROXY", "http://s:2"}},
       std::nullopt,
       "s:2"},
      {"http://a.example/",
       {{"ALL_PROXY", "http://all:1"}, {"HTTP_PROXY", "http://h:3"}},
       std::nullopt,
       "h:3"},
      // Each scheme reads only its own variable.
      {"https://a.example/", {{"HTTP_PROXY", "http://h:3"}}, std::nullopt, "direct"},
      {"http://a.example/", {{"HTTPS_PROXY", "http://s:2"}}, std::nullopt, "direct"},
      // Upper case first; an empty value counts as unset.
      {"https://a.example/",
       {{"HTTPS_PROXY", "http://up:1"}, {"https_proxy", "http://low:2"}},
       std::nullopt,
       "up:1"},
      {"https://a.example/",
       {{"HTTPS_PROXY", ""}, {"https_proxy", "http://low:2"}},
       std::nullopt,
       "low:2"},
      // A CGI process ignores HTTP_PROXY (either case) but not HTTPS_PROXY or ALL_PROXY.
      {"http://a.example/",
       {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://h:3"}},
       std::nullopt,
       "direct"},
      {"http://a.example/",
       {{"REQUEST_METHOD", "GET"}, {"http_proxy", "http://h:3"}},
       std::nullopt,
       "direct"},
      {"https://a.example/",
       {{"REQUEST_METHOD", "GET"}, {"HTTPS_PROXY", "http://s:2"}},
       std::nullopt,
       "s:2"},
      {"http://a.example/",
       {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://h:3"}, {"ALL_PROXY", "http://all:1"}},
       std::nullopt,
       "all:1"},
      // NO_PROXY and no_proxy.
      {"https://a.example/",
       {{"HTTPS_PROXY", "http://s:2"}, {"NO_PROXY", "a.example"}},
       std::nullopt,
       "direct"},
      {"https://a.example/",
       {{"HTTPS_PROXY", "http://s:2"}, {"no_proxy", "b.example, a.example"}},
       std::nullopt,
       "direct"},
      {"https://a.example/",
       {{"HTTPS_PROXY", "http://s:2"}, {"NO_PROXY", "b.example"}},
       std::nullopt,
       "s:2"},
      // A scheme-less value reads as an http proxy; a value that is no usable proxy is ignored.
      {"https://a.example/", {{"HTTPS_PROXY", "plain:3128"}}, std::nullopt, "plain:3128"},
      {"https://a.example/", {{"HTTPS_PROXY", "ftp://x:1"}}, std::nullopt, "direct"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chosen(c.target, c.env, c.option), c.expected) << c.target;
  }
}

TEST(ProxyChoice, NoProxyMatchesDomainsSubdomainsAddressesAndNetworks) {
  struct Case {
    const char* list;
    const char* target;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"*", "https://anything.example/", true},
      {"example.com", "https://example.com/", true},
      {"example.com", "https://api.example.com/", true},
      {".example.com", "https://api.example.com/", true},
      {"*.example.com", "https://api.example.com/", true},
      {".example.com", "https://example.com/", true},
      {"example.com", "https://badexample.com/", false},
      {"EXAMPLE.com", "https://Example.COM/", true},
      {"127.0.0.1", "http://127.0.0.1:8080/", true},
      {"127.0.0.1", "http://127.0.0.2/", false},
      {"10.0.0.0/8", "http://10.2.3.4/", true},
      {"10.0.0.0/8", "http://11.2.3.4/", false},
      {"::1", "http://[::1]:80/", true},
      {"[::1]", "http://[::1]/", true},
      {"fd00::/8", "http://[fd12::1]/", true},
      {"fd00::/8", "http://[fe80::1]/", false},
      {" , ,other.example , localhost", "http://localhost/", true},
      {"", "http://localhost/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(no_proxy_matches(c.list, url(c.target)), c.matches) << c.list << " " << c.target;
  }
}

TEST(ProxyChoice, ProxyUrlsOfUnknownSchemesOrWithoutHostAreUnusable) {
  EXPECT_TRUE(parse_proxy_url("http://proxy:3128"));
  EXPECT_TRUE(parse_proxy_url("https://proxy"));
  EXPECT_TRUE(parse_proxy_url("socks5h://proxy:1080"));
  EXPECT_EQ(parse_proxy_url("socks5://proxy")->port, 1080);
  auto with_credentials = parse_proxy_url("http://us%40er:p%3Ass@proxy:3128");
  ASSERT_TRUE(with_credentials);
  EXPECT_EQ(with_credentials->username, "us@er");
  EXPECT_EQ(with_credentials->password, "p:ss");
  EXPECT_FALSE(parse_proxy_url("ftp://proxy:21"));
  EXPECT_FALSE(parse_proxy_url("http://"));
  EXPECT_FALSE(parse_proxy_url("http://[::1"));
}

}  // namespace
}  // namespace morvella::http
