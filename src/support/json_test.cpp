/*
 * Checks the JSON parser, the writers, the builder and script_literal against literal expected
 * texts, so a single changed byte in an error message or in the output fails a test. Several tests
 * feed one part into another, such as parse into write_compact and back, which makes the parser
 * and the writers agree on one spelling. The tests share no state and can run in any order.
 */
#include "support/json.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/json_builder.hpp"
#include "support/testing/json_nlohmann.hpp"

namespace morvella::json {
namespace {

struct ParseFailure {
  std::string text;
  std::string message;
};

TEST(JsonParse, FailureTextsAndPositions) {
  const ParseFailure cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{}\n x", "trailing characters at line 2 column 2"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"a\nb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"a\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"\"\xC3\xA9\xED\xA0\x80\"", "invalid unicode code point at line 1 column 4"},
      {"[1,\n  2,\n  x]", "expected value at line 3 column 3"},
  };
  for (const auto& c : cases) {
    auto parsed = parse(c.text);
    // Leaves the test at the first input that parses, because error() belongs to a failed result.
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().message, c.message) << c.text;
  }
}

// Both sides of the limit are tested: 127 open arrays parse, and the 128th opening bracket fails
// at column 128, before any closing bracket is read.
TEST(JsonParse, NestingIsLimitedTo127Levels) {
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse(ok));
  std::string deep = std::string(128, '[') + std::string(128, ']');
  auto parsed = parse(deep);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message, "recursion limit exceeded at line 1 column 128");
  EXPECT_FALSE(parse(std::string(100000, '[')));  // no stack exhaustion
}

// An integer keeps an exact integer kind while it fits: up to 2^64-1, or down to -2^63 when
// negative. One step beyond either end it becomes floating, as does a number with a fraction or an
// exponent. 1e-400 is too small for a double and becomes 0, while 1e400 is an error.
TEST(JsonParse, NumbersKeepTheirForm) {
  auto v = parse(
      "[0, 18446744073709551615, 18446744073709551616, -1, -9223372036854775808,"
      " -9223372036854775809, -0, 1.0, 1E2, 1e-400, 0.1]");
  ASSERT_TRUE(v) << v.error().message;
  const auto& items = v->items();
  EXPECT_EQ(items[0].kind(), Value::Kind::unsigned_integer);
  EXPECT_EQ(items[1].as_unsigned(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(items[2].kind(), Value::Kind::floating);
  EXPECT_EQ(items[2].as_double(), 18446744073709551616.0);
  EXPECT_EQ(items[3].as_signed(), -1);
  EXPECT_EQ(items[4].as_signed(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(items[5].kind(), Value::Kind::floating);
  EXPECT_EQ(items[6].kind(), Value::Kind::floating);
  // -0 is floating because an integer has no negative zero; signbit is needed since -0.0 == 0.0
  // holds.
  EXPECT_TRUE(std::signbit(items[6].as_double()));
  EXPECT_EQ(items[7].kind(), Value::Kind::floating);
  EXPECT_EQ(items[8].as_double(), 100.0);
  EXPECT_EQ(items[9].as_double(), 0.0);
  EXPECT_EQ(items[10].as_double(), 0.1);
}

TEST(JsonParse, StringsDecodeEscapes) {
  auto v = parse(R"(["a\"\\\/\b\f\n\r\t", "\u00e9\u20AC\uD83D\uDE00", "é"])");
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(v->items()[0].as_string(), "a\"\\/\b\f\n\r\t");
  // The escapes become UTF-8 of two, three and four bytes; the last two are a surrogate pair and
  // join into U+1F600.
  EXPECT_EQ(v->items()[1].as_string(), "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(v->items()[2].as_string(), "\xC3\xA9");
}

// A repeated key is no error and nothing is dropped while parsing; the caller picks the first one
// with find or the last with find_last.
TEST(JsonParse, ObjectsKeepEveryMemberInOrder) {
  auto v = parse(R"( {"b": 1, "a": 2, "b": 3} )");
  ASSERT_TRUE(v);
  ASSERT_EQ(v->members().size(), 3u);
  EXPECT_EQ(v->members()[2].key, "b");
  EXPECT_EQ(v->find("b")->as_unsigned(), 1u);
  EXPECT_EQ(v->find_last("b")->as_unsigned(), 3u);
  EXPECT_EQ(v->find("c"), nullptr);
  // Conversions keep the later duplicate.
  EXPECT_EQ(to_nlohmann(*v), nlohmann::json::parse(R"({"a":2,"b":3})"));
  // In the ordered conversion b keeps the place of its first appearance but takes the value of its
  // last, hence 3 before a.
  EXPECT_EQ(write_compact(to_ordered(*v)), R"({"b":3,"a":2})");
}

// A column here is the number of bytes before the position on its line: start lies before a
// value's first byte and end after its last, so [1] runs from 7 to 10.
TEST(JsonParse, RecordsWhereValuesSit) {
  auto v = parse("{\n  \"a\": [1],\n  \"bb\" : true\n}");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->start(), (Position{1, 0}));
  EXPECT_EQ(v->end(), (Position{4, 1}));
  const Member& a = v->members()[0];
  EXPECT_EQ(a.key_end, (Position{2, 5}));
  EXPECT_EQ(a.value.start(), (Position{2, 7}));
  EXPECT_EQ(a.value.end(), (Position{2, 10}));
  const Member& bb = v->members()[1];
  // key_end is taken after the blanks that follow the key, right before the colon: two spaces, the
  // four bytes of "bb" and one space make 7.
  EXPECT_EQ(bb.key_end, (Position{3, 7}));
  EXPECT_EQ(bb.value.end(), (Position{3, 13}));
}

// The ordered type keeps members as written, so the compact result can be compared with the input
// text itself.
TEST(JsonWrite, CompactAndPretty) {
  auto v = nlohmann::ordered_json::parse(
      R"({"main":{"width":2720,"x":-5,"maximized":true},"empty":{},"list":[],"n":null,"s":[1,"a"]})");
  EXPECT_EQ(
      write_compact(v),
      R"({"main":{"width":2720,"x":-5,"maximized":true},"empty":{},"list":[],"n":null,"s":[1,"a"]})");
  EXPECT_EQ(write_pretty(v),
            "{\n"
            "  \"main\": {\n"
            "    \"width\": 2720,\n"
            "    \"x\": -5,\n"
            "    \"maximized\": true\n"
            "  },\n"
            "  \"empty\": {},\n"
            "  \"list\": [],\n"
            "  \"n\": null,\n"
            "  \"s\": [\n"
            "    1,\n"
            "    \"a\"\n"
            "  ]\n"
            "}");
  EXPECT_EQ(write_pretty(nlohmann::json::object()), "{}");
  // nlohmann::json sorts members; parsed trees keep theirs.
  EXPECT_EQ(write_compact(nlohmann::json::parse(R"({"b":1,"a":2})")), R"({"a":2,"b":1})");
  auto tree = parse(R"({"b":1,"a":[true,1.5]})");
  EXPECT_EQ(write_compact(*tree), R"({"b":1,"a":[true,1.5]})");
  EXPECT_EQ(write_pretty(*tree), "{\n  \"b\": 1,\n  \"a\": [\n    true,\n    1.5\n  ]\n}");
}

TEST(JsonWrite, StringsAndNumbers) {
  // The quote, the backslash and bytes below 0x20 are escaped; the slash, 0x7F and valid UTF-8
  // pass through.
  EXPECT_EQ(quote("a\"\\/\x01\x1f\x7f\n\té"), "\"a\\\"\\\\/\\u0001\\u001f\x7f\\n\\t\xC3\xA9\"");
  EXPECT_EQ(quote("bad \xFF byte"), "\"bad \xEF\xBF\xBD byte\"");
  // One U+FFFD per maximal ill-formed subsequence, as everywhere else.
  EXPECT_EQ(quote("cut \xE2\x82!"), "\"cut \xEF\xBF\xBD!\"");
  // Probes the borders between plain and exponent layout: 1e15 is written out but 1e16 is not, and
  // 1e-5 is plain but 1e-7 is not.
  struct {
    double value;
    const char* text;
  } const numbers[] = {
      {1.0, "1.0"},   {0.1, "0.1"},       {-0.0, "-0.0"},       {1e15, "1000000000000000.0"},
      {1e16, "1e16"}, {1e20, "1e20"},     {123.456, "123.456"}, {1e-5, "0.00001"},
      {1e-7, "1e-7"}, {1.5e-7, "1.5e-7"}, {2.5e300, "2.5e300"}, {-1234.5, "-1234.5"}};
  for (const auto& n : numbers) EXPECT_EQ(format_double(n.value), n.text) << n.text;
  // The smallest 64-bit integer is built by subtraction because its digits without the sign do not
  // fit a long long.
  nlohmann::json j = {1.0, std::numeric_limits<double>::infinity(), 18446744073709551615ull,
                      -9223372036854775807LL - 1};
  EXPECT_EQ(write_compact(j), "[1.0,null,18446744073709551615,-9223372036854775808]");
}

TEST(JsonWrite, RoundTripsThroughTheParser) {
  const char* text = R"({"a":[1,-2,0.5,"x\u0000y",{"b":null}],"c":false})";
  auto v = parse(text);
  ASSERT_TRUE(v);
  EXPECT_EQ(write_compact(*v), text);
  auto again = parse(write_pretty(*v));
  ASSERT_TRUE(again);
  // The indented text puts values on other lines, so this holds only if equality leaves source
  // positions out.
  EXPECT_EQ(*again, *v);
  EXPECT_EQ(from_nlohmann(to_ordered(*v)), *v);
}

// The builder writes what the writer would for the same tree, commas and all.
TEST(JsonBuilder, WritesWhatTheWriterWrites) {
  // The calls name no commas; the builder has to place them, also after empty containers and after
  // text inserted through json_text.
  Builder b;
  b.begin_object().member("s", "a\"\xFF<").key("n").begin_array();
  b.value(std::int64_t{-9223372036854775807LL - 1}).value(18446744073709551615ull).value(1.0);
  b.value(std::numeric_limits<double>::infinity()).value(0).null().value(false);
  b.begin_object().end_object().begin_array().end_array().end_array();
  b.key("v").value(*parse(R"({"x":[1,"y"]})")).key("raw").json_text(R"({"k":2})");
  b.member("after", true).end_object();
  const std::string text = std::move(b).take();
  EXPECT_EQ(text,
            "{\"s\":\"a\\\"\xEF\xBF\xBD<\","
            R"("n":[-9223372036854775808,18446744073709551615,1.0,null,0,)"
            R"(null,false,{},[]],"v":{"x":[1,"y"]},"raw":{"k":2},"after":true})");
  auto back = parse(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(write_compact(*back), text);
  Builder lone;
  EXPECT_EQ(std::move(lone.value("x")).take(), R"("x")");
}

// Every JSON text reaches a page script through script_literal: nothing in it may close a
// <script> element, open an HTML comment, or end a string literal early.
TEST(JsonScriptLiteral, EscapesWhatCouldLeaveTheScript) {
  // U+2028 and U+2029 must match as whole three-byte sequences: \xE2\x80\xA6 and the sequence cut
  // after two bytes begin alike and stay unchanged.
  const struct {
    std::string json;
    std::string literal;
  } cases[] = {
      {R"("</script><!--")", R"("\u003c/script\u003e\u003c!--")"},
      {R"({"a&b":"x"})", R"({"a\u0026b":"x"})"},
      {"\"\xE2\x80\xA8\xE2\x80\xA9\"", R"("\u2028\u2029")"},
      {"\"\xE2\x80\xA6 \xE2\x80\"", "\"\xE2\x80\xA6 \xE2\x80\""},  // other and cut sequences
      {R"([1,{"k":null}])", R"([1,{"k":null}])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(script_literal(c.json), c.literal) << c.json;
  }
  const Value v = Value::object({{"html", Value::string("<b>&\xE2\x80\xA8")}});
  EXPECT_EQ(script_literal(v), R"({"html":"\u003cb\u003e\u0026\u2028"})");
  // The escapes mean the same characters: the value reads back unchanged.
  EXPECT_EQ(*parse(script_literal(v)), v);
}

}  // namespace
}  // namespace morvella::json
