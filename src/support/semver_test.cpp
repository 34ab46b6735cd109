/*
 * Checks version parsing, error texts and ordering, partly with JSON data read at run time and
 * partly with cases written out here. The data-driven tests load the file afresh and walk one or
 * two of its lists, while the others pin down exact messages, limits and tie-breaks. Most ordering
 * checks build their operands through a helper that reports a failed parse and carries on with a
 * default version, so one bad input does not stop the rest.
 */
#include "support/semver.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

namespace morvella {
namespace {

// The fallback path is relative, so without the environment variable the result depends on the
// working directory. A file that cannot be opened is recorded as a failure and yields an empty
// object, whose missing lists then read as null and are walked zero times.
nlohmann::json load_testdata(const std::string& name) {
  const char* dir = std::getenv("MORVELLA_TESTDATA");
  std::ifstream in(std::string(dir ? dir : "../shared/testdata") + "/" + name);
  EXPECT_TRUE(in) << "cannot open " << name;
  return in ? nlohmann::json::parse(in) : nlohmann::json::object();
}

// Cases of the shared data set that this system's rules decide differently, with the reason.
const std::set<std::string> kSkippedValid = {
    // Major, minor and patch are held as unsigned 64-bit numbers; larger values are refused
    // with "value of major version number exceeds 18446744073709551615".
    "99999999999999999999999.999999999999999999.99999999999999999",
};

// Uses EXPECT because the fatal ASSERT macros return without a value and so cannot stand in a
// function that returns one. After a failure the caller gets 0.0.0.
SemVer parsed(const std::string& text) {
  auto version = parse_semver(text);
  EXPECT_TRUE(version) << text << ": " << (version ? "" : version.error().message);
  return version ? *version : SemVer{};
}

TEST(SemVer, SharedValidVersionsParseAndWriteBack) {
  auto data = load_testdata("semver.json");
  int passed = 0, total = 0;
  for (const std::string text : data["valid"]) {
    // Skipped before the count, so that passed equals total when every remaining version is
    // written back unchanged.
    if (kSkippedValid.count(text)) continue;
    ++total;
    auto version = parse_semver(text);
    EXPECT_TRUE(version) << text << ": " << (version ? "" : version.error().message);
    if (!version) continue;
    EXPECT_EQ(to_string(*version), text);
    passed += to_string(*version) == text;
  }
  // Guards against passing without testing anything: an empty or badly shortened list would
  // otherwise run the loop with no complaint.
  EXPECT_GT(total, 50);
  RecordProperty("passed", passed);
  RecordProperty("total", total);
}

TEST(SemVer, SkippedLargeNumbersAreRefusedWithOverflowText) {
  // All three numbers in this text are long, but parsing stops at the first that does not fit, so
  // the message names the major version.
  auto version = parse_semver(*kSkippedValid.begin());
  ASSERT_FALSE(version);
  EXPECT_EQ(version.error().message, "value of major version number exceeds 18446744073709551615");
}

TEST(SemVer, SharedInvalidVersionsAreRefused) {
  auto data = load_testdata("semver.json");
  // A missing list has size 0 and fails here, where the loop alone would find nothing wrong.
  EXPECT_GT(data["invalid"].size(), 40u);
  for (const std::string text : data["invalid"]) {
    auto version = parse_semver(text);
    EXPECT_FALSE(version) << text;
    if (!version) {
      EXPECT_FALSE(version.error().message.empty()) << text;
    }
  }
}

TEST(SemVer, SharedOrderingPairs) {
  auto data = load_testdata("semver.json");
  for (const auto& pair : data["less_than"]) {
    SemVer low = parsed(pair[0]);
    SemVer high = parsed(pair[1]);
    EXPECT_LT(compare_precedence(low, high), 0) << pair.dump();
    // The swapped call checks that the order is consistent in both directions, which a comparison
    // that always answered "less" would not survive.
    EXPECT_GT(compare_precedence(high, low), 0) << pair.dump();
    EXPECT_LT(compare_with_build(low, high), 0) << pair.dump();
  }
  for (const auto& pair : data["equal_precedence"]) {
    SemVer a = parsed(pair[0]);
    SemVer b = parsed(pair[1]);
    EXPECT_EQ(compare_precedence(a, b), 0) << pair.dump();
    // Each pair in this list must therefore differ in its build metadata; two identical versions
    // would fail here.
    EXPECT_NE(compare_with_build(a, b), 0) << pair.dump();  // build metadata breaks the tie
  }
}

TEST(SemVer, ErrorTexts) {
  struct Case {
    const char* input;
    const char* error;
  };
  // Messages are compared in full, so a change of wording in the parser has to be made here too.
  // The overflow input, 18446744073709551616, is exactly one above the largest 64-bit value.
  const Case cases[] = {
      {"", "empty string, expected a semver version"},
      {"1", "unexpected end of input while parsing minor version number"},
      {"1.2", "unexpected end of input while parsing patch version number"},
      {"1.", "unexpected end of input while parsing minor version number"},
      {"v1.2.3", "unexpected character 'v' while parsing major version number"},
      {" 1.2.3", "unexpected character ' ' while parsing major version number"},
      {"1.x.3", "unexpected character 'x' while parsing minor version number"},
      {"1.2-SNAPSHOT", "unexpected character '-' after minor version number"},
      {"1.2.3.DEV", "unexpected character '.' after patch version number"},
      {"1.2.3 ", "unexpected character ' ' after patch version number"},
      {"01.1.1", "invalid leading zero in major version number"},
      {"1.01.1", "invalid leading zero in minor version number"},
      {"1.1.01", "invalid leading zero in patch version number"},
      {"1.2.3-0123", "invalid leading zero in pre-release identifier"},
      {"1.2.3-", "empty identifier segment in pre-release identifier"},
      {"1.0.0-alpha..1", "empty identifier segment in pre-release identifier"},
      {"1.1.2+.123", "empty identifier segment in build metadata"},
      {"1.2.3+", "empty identifier segment in build metadata"},
      {"1.0.0-alpha_beta", "unexpected character '_' after pre-release identifier"},
      {"9.8.7+meta+meta", "unexpected character '+' after build metadata"},
      {"18446744073709551616.0.0", "value of major version number exceeds 18446744073709551615"},
      {"1.2.3-a\xc3\xa9", "unexpected character '\xc3\xa9' after pre-release identifier"},
      // Raw control bytes and broken UTF-8 never reach the text: it must stay valid JSON.
      {"1.2.3\n", "unexpected character '\\u{a}' after patch version number"},
      {"1.2.\xff", "unexpected character '\\xff' while parsing patch version number"},
      {"1.2.3'", "unexpected character '\\'' after patch version number"},
  };
  for (const Case& c : cases) {
    auto version = parse_semver(c.input);
    // Fatal, because there is no error to read from a version that parsed.
    ASSERT_FALSE(version) << c.input;
    EXPECT_EQ(version.error().message, c.error) << c.input;
  }
  // The explicit length of 6 keeps the zero byte in the string. As a plain C string in the table
  // above it would end at "1.2.3" and parse without error.
  EXPECT_EQ(parse_semver(std::string("1.2.3\0", 6)).error().message,
            "unexpected character '\\u{0}' after patch version number");
}

TEST(SemVer, FieldsAndLimits) {
  // The major number is the largest that fits. The build part stays text, so the zeros of "007"
  // survive.
  SemVer v = parsed("18446744073709551615.0.7-rc.1.0+build.007");
  EXPECT_EQ(v.major, UINT64_MAX);
  EXPECT_EQ(v.patch, 7u);
  EXPECT_EQ(v.pre, "rc.1.0");
  EXPECT_EQ(v.build, "build.007");
  EXPECT_EQ(parsed("1.0.0+1"), parsed("1.0.0+1"));
  EXPECT_NE(parsed("1.0.0+1"), parsed("1.0.0"));
}

// The update check's rules: "newer" is compare_with_build > 0, "different" is inequality.
TEST(SemVer, UpdateCheckDecisions) {
  const SemVer current = parsed("1.0.0");
  EXPECT_EQ(compare_with_build(parsed("1.0.0"), current), 0);
  EXPECT_GT(compare_with_build(parsed("1.0.0+1"), current), 0);
  EXPECT_LT(compare_with_build(parsed("1.0.0-beta"), current), 0);
  // An older version still counts as different, so inequality alone does not mean newer.
  EXPECT_NE(parsed("1.0.0-beta"), current);
  // The patch number is compared before the pre-release part, so a pre-release of 1.0.1 is above
  // the finished 1.0.0.
  EXPECT_GT(compare_with_build(parsed("1.0.1-alpha"), current), 0);
  EXPECT_LT(compare_with_build(parsed("1.0.0-alpha"), current), 0);
}

TEST(SemVer, PreReleaseNumbersOfAnyLength) {
  // Both numbers are too large for 64 bits, so they are compared as digit strings. The first has
  // fewer digits and is lower, although plain text order would put "1" before "9".
  EXPECT_LT(compare_precedence(parsed("1.0.0-99999999999999999999"),
                               parsed("1.0.0-100000000000000000000")),
            0);
  EXPECT_LT(compare_precedence(parsed("1.0.0-99999999999999999999"), parsed("1.0.0-a")), 0);
}

// In the pair "1" and "01" both reduce to "1" once zeros are dropped, so the text lengths 1 and 2
// decide. "002" and "3" reduce to "2" and "3", which settles the order before length matters.
TEST(SemVer, BuildMetadataTieBreak) {
  // Each list is in increasing order under compare_with_build.
  const char* ordered[][2] = {
      {"1.0.0", "1.0.0+0"},         // no build metadata is lowest
      {"1.0.0+2", "1.0.0+10"},      // all-digit identifiers numerically
      {"1.0.0+1", "1.0.0+01"},      // numerically equal: fewer leading zeros first
      {"1.0.0+01", "1.0.0+001"},    //
      {"1.0.0+002", "1.0.0+3"},     // leading zeros ignored for the number itself
      {"1.0.0+999", "1.0.0+a"},     // all-digit below alphanumeric
      {"1.0.0+B", "1.0.0+a"},       // alphanumeric in ASCII order
      {"1.0.0+a", "1.0.0+a.0"},     // a prefix comes first
      {"1.0.0+a.b", "1.0.0+b"},     // the first difference decides
      {"1.0.0-rc.1+z", "1.0.0+0"},  // precedence before build metadata
  };
  for (auto& pair : ordered) {
    EXPECT_LT(compare_with_build(parsed(pair[0]), parsed(pair[1])), 0) << pair[0] << " " << pair[1];
    EXPECT_GT(compare_with_build(parsed(pair[1]), parsed(pair[0])), 0) << pair[0] << " " << pair[1];
  }
  // Zero is expected here because the texts are identical, zeros included.
  EXPECT_EQ(compare_with_build(parsed("1.0.0+a.01"), parsed("1.0.0+a.01")), 0);
}

}  // namespace
}  // namespace morvella
