// Parses every input of the shared URL test data over and over and reports URLs per second,
// beside libcurl's URL parser on the same absolute inputs as a floor.

#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/url/url.hpp"

namespace {

struct Case {
  std::string input;
  std::optional<morvella::url::Url> base;
};

// The environment variable takes precedence over the compiled-in directory. A file that can't be
// opened leaves the text empty, which ends in an empty list rather than an exception.
std::vector<Case> load_cases() {
  const char* dir = std::getenv("MORVELLA_TESTDATA");
  std::ifstream file(std::string(dir ? dir : MORVELLA_TESTDATA_DIR) + "/urltestdata.json");
  std::stringstream text;
  text << file.rdbuf();
  // With exceptions turned off, malformed text gives a discarded value, which fails the array
  // check below.
  auto json = nlohmann::json::parse(text.str(), nullptr, false);
  std::vector<Case> cases;
  if (!json.is_array()) return cases;
  for (const auto& c : json) {
    if (!c.is_object()) continue;
    Case entry{c["input"].get<std::string>(), std::nullopt};
    // A null base leaves `entry.base` empty, and such cases later form the absolute set. A base
    // that doesn't parse drops the whole case.
    if (c["base"].is_string()) {
      auto base = morvella::url::parse(c["base"].get<std::string>());
      if (!base) continue;
      entry.base = std::move(*base);
    }
    cases.push_back(std::move(entry));
  }
  return cases;
}

// Repeats whole rounds until at least one second has passed, so a round always completes. For
// example, 3,000 rounds of 1,000 items in 1.2 s give 2,500,000 per second.
template <class F>
double rate(std::size_t per_round, F&& round) {
  using clock = std::chrono::steady_clock;
  std::size_t rounds = 0;
  auto start = clock::now();
  std::chrono::duration<double> elapsed{};
  do {
    round();
    ++rounds;
    elapsed = clock::now() - start;
  } while (elapsed.count() < 1.0);
  return static_cast<double>(rounds * per_round) / elapsed.count();
}

}  // namespace

int main() {
  std::vector<Case> cases = load_cases();
  if (cases.empty()) {
    std::fprintf(stderr, "urltestdata.json not found\n");
    return 1;
  }
  std::size_t sink = 0;
  double ours = rate(cases.size(), [&] {
    for (const auto& c : cases) {
      // The base was parsed while loading, so only the input's own parsing is timed. A failed
      // parse adds 1 and still counts as a processed URL.
      auto url = morvella::url::parse(c.input, c.base ? &*c.base : nullptr);
      sink += url ? url->path.size() : 1;
    }
  });

  // A typical Origin header, the hot path.
  double origin = rate(1000, [&] {
    // The loop count must equal the 1000 passed to `rate`. Batching also keeps the clock reading,
    // done once per round, a small part of the time.
    for (int i = 0; i < 1000; ++i) {
      auto url = morvella::url::parse("https://app.example.com");
      sink += url ? url->host->size() : 1;
    }
  });

  // Floor: libcurl's URL parser on the absolute inputs (it implements RFC 3986, not WHATWG).
  std::vector<const Case*> absolute;
  // These pointers refer to elements of `cases`, which must not grow or be reordered from here on.
  for (const auto& c : cases) {
    if (!c.base) absolute.push_back(&c);
  }
  // One handle serves all the calls, so its allocation stays outside the timing. The flag lets
  // libcurl accept schemes it has no support for.
  CURLU* handle = curl_url();
  double curl = rate(absolute.size(), [&] {
    for (const Case* c : absolute) {
      sink += curl_url_set(handle, CURLUPART_URL, c->input.c_str(), CURLU_NON_SUPPORT_SCHEME);
    }
  });
  curl_url_cleanup(handle);
  // Runs the program's parser again on just the absolute inputs, because `ours` also covers
  // relative ones and can't be set against curl's rate.
  double ours_absolute = rate(absolute.size(), [&] {
    for (const Case* c : absolute) sink += morvella::url::parse(c->input).has_value();
  });

  std::printf("figure url_parse_rate = %.0f urls/s\n", ours);
  std::printf("figure url_parse_origin_header_rate = %.0f urls/s\n", origin);
  std::printf("figure url_parse_absolute_rate = %.0f urls/s\n", ours_absolute);
  std::printf("figure curl_url_parse_absolute_rate = %.0f urls/s\n", curl);
  std::printf("figure url_parse_vs_curl = %.2f x\n", ours_absolute / curl);
  return sink == 42 ? 1 : 0;  // keeps the work observable
}
