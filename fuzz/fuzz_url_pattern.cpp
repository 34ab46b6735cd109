// Compiles arbitrary bytes as URL patterns (a constructor string with and without a base URL,
// and a pathname component) and as raw regexps, and tests them against a few URLs. Any crash,
// sanitizer report or hang is a finding; refusing a pattern is fine.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/url/url_pattern.hpp"
#include "support/url/url_pattern_regex.hpp"

namespace {

using morvella::url::UrlPattern;
using morvella::url::UrlPatternInit;
using morvella::url::UrlPatternOptions;

constexpr std::string_view kUrls[] = {
    "https://app.example.com:8443/orders/17/items?sort=asc&page=2#top",
    "http://user:pass@[::1]/a/./b/../c/%7Efoo",
    "data:text/plain,hello world",
    "file:///C:/dir/file.txt",
    "wss://xn--caf-dma.example/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
};

void exercise(const UrlPattern& pattern) {
  for (std::string_view url : kUrls) {
    if (auto result = pattern.exec(url)) {
      for (const auto& [name, value] : result->pathname.groups) (void)name, (void)value;
    }
    (void)pattern.test(url.substr(url.size() / 2), kUrls[0]);
  }
  UrlPatternInit input;
  input.pathname = "/orders/17";
  input.hostname = "caf\xC3\xA9.example";
  (void)pattern.test(input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  const bool ignore_case = data[0] & 1;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  UrlPatternOptions options{ignore_case};
  if (auto pattern = UrlPattern::compile(text, std::nullopt, options)) exercise(*pattern);
  if (auto pattern = UrlPattern::compile(text, kUrls[0], options)) exercise(*pattern);
  UrlPatternInit init;
  init.pathname = std::string(text);
  if (auto pattern = UrlPattern::compile(init, options)) exercise(*pattern);
  if (auto regexp = morvella::url::regex::Regex::compile(text, ignore_case)) {
    for (std::string_view url : kUrls) (void)regexp->exec(url);
  }
  return 0;
}
