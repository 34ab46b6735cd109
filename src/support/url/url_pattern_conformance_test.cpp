// Runs the shared URL Pattern test data and reports the failing cases and the pass rate.

#include <gtest/gtest.h>

#include <iostream>

#include "support/url/url_pattern_testdata.hpp"

namespace morvella::url {
namespace {

TEST(UrlPatternConformance, SharedTestData) {
  const testdata::PatternTally patterns = testdata::run_urlpatterntestdata();
  for (const auto& failure : patterns.failures)
    std::cout << "failing pattern case " << failure << "\n";
  std::string line = "url pattern conformance: urlpatterntestdata " + patterns.summary();
  std::cout << line << std::endl;
  ASSERT_GT(patterns.total, 300);
  EXPECT_GE(patterns.passed * 100, patterns.total * 95) << line;
}

}  // namespace
}  // namespace morvella::url
