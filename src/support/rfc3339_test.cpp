/*
 * Tests the RFC 3339 reader and writer against a shared JSON list of valid and invalid strings and
 * against tables kept here. The shared cases settle only whether a string is accepted, while the
 * local tables pin down field values, written text and error messages. Loops use EXPECT where
 * later cases can still run, and ASSERT where the next line would dereference a failed result.
 */
#include "support/rfc3339.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace morvella {
namespace {

nlohmann::json load_testdata(const std::string& name) {
  // Without MORVELLA_TESTDATA the fallback path is relative, so it depends on the directory the
  // test is run from.
  const char* dir = std::getenv("MORVELLA_TESTDATA");
  std::ifstream in(std::string(dir ? dir : "../shared/testdata") + "/" + name);
  // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns json. An unopened file yields an empty object instead.
  EXPECT_TRUE(in) << "cannot open " << name;
  return in ? nlohmann::json::parse(in) : nlohmann::json::object();
}

TEST(Rfc3339, SharedCases) {
  auto data = load_testdata("rfc3339.json");
  // Guards against passing on no data: with the empty object from load_testdata, "cases" is null
  // with size 0, and the loops below would run zero times.
  EXPECT_GT(data["cases"].size(), 30u);
  for (const auto& c : data["cases"]) {
    const std::string input = c["input"];
    auto parsed = parse_rfc3339(input);
    if (c["valid"]) {
      EXPECT_TRUE(parsed) << input << ": " << (parsed ? "" : parsed.error().message);
      if (parsed) {
        // Only success is checked, not the text, because writing may normalise the input, for
        // instance by dropping trailing zeros.
        EXPECT_TRUE(format_rfc3339(*parsed)) << input;
      }
    } else {
      EXPECT_FALSE(parsed) << input << " (" << c["note"] << ")";
    }
  }
  // The plain lists hold the same strings as the annotated cases.
  for (const std::string input : data["valid"]) EXPECT_TRUE(parse_rfc3339(input)) << input;
  for (const std::string input : data["invalid"]) EXPECT_FALSE(parse_rfc3339(input)) << input;
}

TEST(Rfc3339, KeepsFieldsAndOffset) {
  auto v = parse_rfc3339("1937-01-01T12:00:27.87+00:20");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->date, (CivilDate{1937, 1, 1}));
  EXPECT_EQ(v->time, (TimeOfDay{12, 0, 27}));
  // Two digits, 87, are padded to nine.
  EXPECT_EQ(v->nanosecond, 870000000u);
  EXPECT_EQ(v->offset_minutes, 20);

  auto negative = parse_rfc3339("1996-12-19T16:39:57-08:00");
  ASSERT_TRUE(negative);
  // 8 * 60 = 480 minutes, negative because local time is behind UTC.
  EXPECT_EQ(negative->offset_minutes, -480);

  auto truncated = parse_rfc3339("1985-04-12T00:59:59.999999999999999Z");
  ASSERT_TRUE(truncated);
  // Cut off after nine digits, not rounded: rounding up would carry into the seconds.
  EXPECT_EQ(truncated->nanosecond, 999999999u);

  // 15:59 at -08:00 is 23:59 UTC, so second 60 is accepted although the local time is not the end
  // of a day.
  auto leap = parse_rfc3339("1998-12-31T15:59:60.123-08:00");
  ASSERT_TRUE(leap);
  EXPECT_EQ(leap->time.second, 60);
}

TEST(Rfc3339, WritesWhatTheUpdateSummaryShows) {
  struct Case {
    const char* input;
    const char* written;
  };
  const Case cases[] = {
      {"2025-06-01T10:00:00+05:30", "2025-06-01T10:00:00+05:30"},  // offset kept, not converted
      {"2025-06-01T10:00:00.000Z", "2025-06-01T10:00:00Z"},        // zero fraction dropped
      {"2025-06-01T10:00:00.500Z", "2025-06-01T10:00:00.5Z"},      // trailing zeros dropped
      {"2025-06-01T10:00:00.000000001Z", "2025-06-01T10:00:00.000000001Z"},
      {"2025-06-01T10:00:00.1234567891Z", "2025-06-01T10:00:00.123456789Z"},
      {"2025-06-01T10:00:00+00:00", "2025-06-01T10:00:00Z"},  // zero offset is "Z"
      {"2025-06-01T10:00:00-00:00", "2025-06-01T10:00:00Z"},
      {"1963-06-19t08:30:06.283185z", "1963-06-19T08:30:06.283185Z"},
      {"2020-06-09T10:58:07-09:05", "2020-06-09T10:58:07-09:05"},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
      {"9999-12-31T23:59:60Z", "9999-12-31T23:59:60Z"},
      {"2024-02-29T00:00:00+23:59", "2024-02-29T00:00:00+23:59"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_rfc3339(c.input);
    // gtest evaluates the streamed text only when the assertion fails, so error() is not called on
    // a result that holds a value.
    ASSERT_TRUE(parsed) << c.input << ": " << parsed.error().message;
    auto written = format_rfc3339(*parsed);
    ASSERT_TRUE(written) << c.input;
    EXPECT_EQ(*written, c.written) << c.input;
    // Reading the written text back must give equal fields. This holds for the ten-digit fraction
    // too, as `parsed` was already truncated to nine digits.
    EXPECT_EQ(*parse_rfc3339(*written), *parsed) << c.input;
  }
}

TEST(Rfc3339, ErrorTexts) {
  struct Case {
    const char* input;
    const char* error;
  };
  // The texts depend on the reading order. "1990-02-31" has a valid month and fails at the day,
  // while 23:58:60 passes the first check on seconds and is refused only once the offset is known,
  // being minute 1438 of the UTC day and not 1439. The case with bytes \xe0\xa7\xaa shows that a
  // digit outside ASCII does not count as one.
  const Case cases[] = {
      {"", "the 'year' component could not be parsed"},
      {"+11963-06-19T08:30:06Z", "the 'year' component could not be parsed"},
      {"1963-6-19T08:30:06Z", "the 'month' component could not be parsed"},
      {"1963_06-19T08:30:06Z", "expected '-' after the 'year' component"},
      {"1963-13-19T08:30:06Z", "the 'month' component is out of range"},
      {"1990-02-31T15:59:59Z", "the 'day' component is out of range"},
      {"2023-02-29T00:00:00Z", "the 'day' component is out of range"},
      {"1963-06-19", "expected 'T' between the date and the time"},
      {"1963-06-19 08:30:06Z", "expected 'T' between the date and the time"},
      {"1990-12-31T24:00:00Z", "the 'hour' component is out of range"},
      {"1990-12-31T15:60:00Z", "the 'minute' component is out of range"},
      {"1998-12-31T23:59:61Z", "the 'second' component is out of range"},
      {"1998-12-31T23:58:60Z", "the 'second' component is out of range"},
      {"1990-12-31T15:59:50.Z", "the 'subsecond' component could not be parsed"},
      {"2020-06-09T10:58:07.095", "the 'offset' component could not be parsed"},
      {"2020-06-09T10:58:07 Z", "the 'offset' component could not be parsed"},
      {"1985-04-12T23:20:50+01", "expected ':' after the 'offset hour' component"},
      {"1990-12-31T15:59:59-24:00", "the 'offset hour' component is out of range"},
      {"1990-12-31T10:00:00+10:60", "the 'offset minute' component is out of range"},
      {"1985-04-12T23:20:50Z\n", "unexpected trailing characters; the end of input was expected"},
      {"1963-06-11T0\xe0\xa7\xaa:00:00Z", "the 'hour' component could not be parsed"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_rfc3339(c.input);
    ASSERT_FALSE(parsed) << c.input;
    EXPECT_EQ(parsed.error().message, c.error) << c.input;
  }
}

// Starts from a default value, which is writable as the last line shows, and resets it between
// cases so that a single field is responsible for the refusal.
TEST(Rfc3339, RefusesToWriteWhatRfc3339CannotHold) {
  const char* text = "the date-time cannot be written as RFC 3339";
  OffsetDateTime v;
  v.date.year = 10000;
  EXPECT_EQ(format_rfc3339(v).error().message, text);
  v = {};
  v.date.year = -1;
  EXPECT_FALSE(format_rfc3339(v));
  v = {};
  // 1440 is the first offset refused; +23:59, or 1439, is still written in the table above.
  v.offset_minutes = 24 * 60;
  EXPECT_FALSE(format_rfc3339(v));
  v = {};
  v.nanosecond = 1000000000;
  EXPECT_FALSE(format_rfc3339(v));
  v = {};
  // Month 0 has to be refused before the month length is looked up, since the table index would be
  // -1.
  v.date.month = 0;
  EXPECT_FALSE(format_rfc3339(v));
  v = {};
  // Day 29 is within the range of days in general, but 2023 is not a leap year.
  v.date = {2023, 2, 29};
  EXPECT_FALSE(format_rfc3339(v));
  EXPECT_EQ(*format_rfc3339(OffsetDateTime{}), "1970-01-01T00:00:00Z");
}

}  // namespace
}  // namespace morvella
