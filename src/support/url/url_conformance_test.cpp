// Runs the shared URL test data through the parser and reports the pass rate on one line.

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/url/url.hpp"
#include "support/url/url_pattern_testdata.hpp"

namespace morvella::url {
namespace {

// Each counted case either raises `passed` or adds one entry to `failures`, so the two together
// make `total`.
struct Tally {
  int passed = 0;
  int total = 0;
  std::vector<std::string> failures;  // input and reason
  std::string summary() const { return std::to_string(passed) + "/" + std::to_string(total); }
};

nlohmann::json load(const std::string& name) {
  // The fallback path is relative to the working directory, so a run from elsewhere needs the
  // variable.
  const char* dir = std::getenv("MORVELLA_TESTDATA");
  std::ifstream file(std::string(dir ? dir : "../shared/testdata") + "/" + name);
  // A null document has nothing to iterate, so a missing file leaves the total at 0 and the test's
  // minimum count fails.
  if (!file) return nullptr;
  std::stringstream text;
  text << file.rdbuf();
  // With exceptions off, malformed JSON gives a discarded value, which holds no case objects and
  // also ends in a total of 0.
  return nlohmann::json::parse(text.str(), nullptr, false);
}

// Empty when the case passes, else the reason.
std::string check_url_case(const nlohmann::json& c) {
  const std::string input = c["input"];
  const bool expect_failure = c.value("failure", false);
  Result<Url> url = fail("unparsed");
  if (c.contains("base") && c["base"].is_string()) {
    // The temporary string behind the view lives until the end of this statement, which covers the
    // parse.
    url = parse(input, std::string_view(c["base"].get<std::string>()));
  } else {
    url = parse(input);
  }
  // A case marked as a failure passes on any error; the error's text is not compared.
  if (expect_failure) return url ? "parsed as " + url->href() + " but must fail" : "";
  if (!url) return "failed: " + url.error().message;
  std::string reason;
  auto compare = [&](const char* name, const std::string& actual) {
    // A key that the case lacks is skipped, not treated as expected to be empty.
    if (!c.contains(name)) return;
    const std::string expected = c[name];
    if (actual != expected) reason += std::string(name) + " " + actual + " != " + expected + "; ";
  };
  compare("href", url->href());
  compare("protocol", url->protocol());
  compare("username", url->username);
  compare("password", url->password);
  // The web's `host` attribute includes the port, so it is compared with host_port() and not with
  // the `host` member.
  compare("host", url->host_port());
  compare("hostname", url->hostname());
  compare("port", url->port_string());
  compare("pathname", url->pathname());
  compare("search", url->search());
  compare("hash", url->hash());
  compare("origin", url->origin().serialize());
  return reason;
}

Tally run_urltestdata() {
  Tally tally;
  nlohmann::json cases = load("urltestdata.json");
  for (const auto& c : cases) {
    if (!c.is_object()) continue;  // strings are comments
    ++tally.total;
    std::string reason = check_url_case(c);
    if (reason.empty()) {
      ++tally.passed;
    } else {
      tally.failures.push_back(c["input"].dump() + ": " + reason);
    }
  }
  return tally;
}

TEST(UrlConformance, SharedTestData) {
  const Tally urls = run_urltestdata();
  for (const auto& failure : urls.failures) std::cout << "failing url case " << failure << "\n";

  // The failing URL Pattern cases are listed by url_pattern_conformance_test.
  const testdata::PatternTally patterns = testdata::run_urlpatterntestdata();
  std::string line = "url conformance: urltestdata " + urls.summary() + ", urlpatterntestdata " +
                     patterns.summary();
  std::cout << line << std::endl;

  // Without this minimum, an empty run would satisfy the rate check below as 0 >= 0.
  ASSERT_GT(urls.total, 800);
  // At least 99.5 percent must pass, in whole numbers: of 870 cases 866 are needed, since 865000
  // is below 865650. The pattern results are only reported here.
  EXPECT_GE(urls.passed * 1000, urls.total * 995) << line;
}

}  // namespace
}  // namespace morvella::url
