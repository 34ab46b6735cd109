// Parses arbitrary bytes as a URL, alone and against a few fixed bases, and checks that the
// serialisation parses back to the very same URL. Setters run on the result for crash-finding.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/url/url.hpp"

namespace {

using morvella::url::Url;

// Parses each input once alone and once against each base from base_at, and passes every accepted
// result to check_round_trip, which aborts unless its href parses back to an equal URL. The bases
// are built on the first call and then shared; the index must lie between 0 and 3.
const Url& base_at(int i) {
  static const Url bases[] = {
      *morvella::url::parse("https://user:pw@example.com:8080/a/b/c?q#f"),
      *morvella::url::parse("file:///C:/dir/file"),
      *morvella::url::parse("sc://host/a/b"),
      *morvella::url::parse("sc:opaque"),
  };
  return bases[i];
}

void check_round_trip(const Url& url, std::string_view input) {
  const std::string href = url.href();
  auto again = morvella::url::parse(href);
  // Equal href texts are not enough: the parsed URLs must also compare equal.
  if (!again || again->href() != href || !(*again == url)) {
    std::fprintf(stderr, "not idempotent: input [%.*s] href [%s] reparsed [%s]\n",
                 static_cast<int>(input.size()), input.data(), href.c_str(),
                 again ? again->href().c_str() : again.error().message.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  for (int b = -1; b < 4; ++b) {
    // The value -1 stands for no base.
    auto url = morvella::url::parse(input, b < 0 ? nullptr : &base_at(b));
    if (!url) continue;
    check_round_trip(*url, input);
    if (b < 0) {
      (void)url->origin().serialize();
      // The setters run one after another on this copy, each on what the previous ones left.
      Url copy = *url;
      (void)copy.set_hostname(input);
      (void)copy.set_port(input);
      (void)copy.set_pathname(input);
      (void)copy.set_search(input);
      (void)copy.set_hash(input);
      (void)copy.set_username(input);
      (void)copy.set_protocol(input);
      (void)copy.href();
    }
  }
  Url dummy;
  (void)morvella::url::basic_parse(input, dummy, morvella::url::State::Hostname);
  return 0;
}
