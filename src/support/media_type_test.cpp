/*
 * Checks reading, matching and writing of media types through tables of headers. Accepted headers
 * are matched against two essences, or written out and parsed again; refused headers must give an
 * exact error text. Each loop prints the header with a failure, since many cases share one test
 * body.
 */
#include "support/media_type.hpp"

#include <gtest/gtest.h>

#include <string>

namespace morvella {
namespace {

using Parameters = std::vector<std::pair<std::string, std::string>>;

TEST(MediaType, RecognisesTheTwoBodyTypesOnlyWithoutParameters) {
  struct Case {
    const char* header;
    bool json;
    bool raw;
  };
  // Letter case and outer blanks make no difference to is(), but a real parameter does: with a
  // charset both answers are false.
  const Case cases[] = {
      {"application/json", true, false},
      {"Application/JSON", true, false},
      {" application/json\t", true, false},
      {"application/octet-stream", false, true},
      {"application/json; charset=utf-8", false, false},
      {"application/json;", true, false},  // an empty parameter is no parameter
      {"text/plain", false, false},
      {"application/jsonx", false, false},
  };
  for (const Case& c : cases) {
    auto type = parse_media_type(c.header);
    ASSERT_TRUE(type) << c.header << ": " << type.error().message;
    EXPECT_EQ(type->is("application/json"), c.json) << c.header;
    EXPECT_EQ(type->is("application/octet-stream"), c.raw) << c.header;
  }
}

TEST(MediaType, ReadsParameters) {
  struct Case {
    const char* header;
    const char* essence;
    Parameters parameters;
    const char* written;
  };
  // The last column shows the normal form: lower-case names, one space after each semicolon, empty
  // parameters gone, quotes only where needed. Thus "utf-8" loses its quotes, while the boundary
  // keeps them for its blank. Repeated names stay, in order.
  const Case cases[] = {
      {"application/json;charset=UTF-8",
       "application/json",
       {{"charset", "UTF-8"}},
       "application/json; charset=UTF-8"},
      {"Text/HTML ; Charset=\"utf-8\" ;;  q=1",
       "text/html",
       {{"charset", "utf-8"}, {"q", "1"}},
       "text/html; charset=utf-8; q=1"},
      {"multipart/form-data; boundary=\"a b\\\"c\\\\\"",
       "multipart/form-data",
       {{"boundary", "a b\"c\\"}},
       "multipart/form-data; boundary=\"a b\\\"c\\\\\""},
      {"a/b; x=\"\"", "a/b", {{"x", ""}}, "a/b; x=\"\""},
      {"vnd.x+json/y.z-1; a=1; a=2",
       "vnd.x+json/y.z-1",
       {{"a", "1"}, {"a", "2"}},
       "vnd.x+json/y.z-1; a=1; a=2"},
  };
  for (const Case& c : cases) {
    auto type = parse_media_type(c.header);
    ASSERT_TRUE(type) << c.header << ": " << type.error().message;
    EXPECT_EQ(type->essence(), c.essence) << c.header;
    EXPECT_EQ(type->parameters, c.parameters) << c.header;
    EXPECT_EQ(to_string(*type), c.written) << c.header;
    // The written form may differ from the header, but must parse to an equal value.
    EXPECT_EQ(*parse_media_type(to_string(*type)), *type) << c.header;
  }
}

TEST(MediaType, RefusesWhatIsNotAMediaType) {
  struct Case {
    const char* header;
    const char* error;
  };
  // The message tells where reading stopped, not which character is odd: in appli(cation)/json the
  // type ends as appli before the bracket, so the slash counts as missing. A blank before = is
  // refused in the same way, as the name ends at the blank.
  const Case cases[] = {
      {"", "empty media type"},
      {"  ", "empty media type"},
      {"json", "invalid media type: missing '/'"},
      {"/json", "invalid media type: bad type"},
      {"application/", "invalid media type: bad subtype"},
      {"application json", "invalid media type: missing '/'"},
      {"application/json charset=utf-8", "invalid media type: expected ';' before a parameter"},
      {"application/json/x", "invalid media type: expected ';' before a parameter"},
      {"application/json; =utf-8", "invalid media type: bad parameter name"},
      {"application/json; charset", "invalid media type: missing '=' in parameter"},
      {"application/json; charset = utf-8", "invalid media type: missing '=' in parameter"},
      {"application/json; charset=", "invalid media type: bad parameter value"},
      {"application/json; charset=\"utf-8",
       "invalid media type: unterminated quoted parameter value"},
      {"application/json; charset=\"a\\",
       "invalid media type: unterminated quoted parameter value"},
      {"application/json; charset=\"a\x01\"",
       "invalid media type: bad character in quoted parameter value"},
      {"appli(cation)/json", "invalid media type: missing '/'"},
      {"application/json; a=b;c", "invalid media type: missing '=' in parameter"},
  };
  for (const Case& c : cases) {
    auto type = parse_media_type(c.header);
    // Stops here if the header was accepted, since the next line reads the error of a failed
    // result.
    ASSERT_FALSE(type) << c.header;
    EXPECT_EQ(type.error().message, c.error) << c.header;
  }
}

}  // namespace
}  // namespace morvella
