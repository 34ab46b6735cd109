/*
 * Runs JSON through read_text, read_value and read_map and compares both the values read and the
 * exact failure messages. Two sample records drive the cases: State, whose fields are all required
 * and which may also come as an array, and Settings, which has defaults, an alias, an optional and
 * a custom field reader. Their read_json functions sit in the same namespace as the structs so
 * that argument-dependent lookup finds them. Inputs read through read_text pin down line and
 * column, while those read through read_value expect the same kind of text without a position.
 */
#include "support/json_reader.hpp"

#include <gtest/gtest.h>

#include "support/testing/json_nlohmann.hpp"

namespace morvella::json {
namespace {

struct State {
  std::uint32_t width = 0;
  std::int32_t x = 0;
  bool maximized = false;
};

// The order of these declarations is part of the format: [1, 2, false] fills width, x and
// maximized in turn. It also decides which absent field is reported first.
Status read_json(const Reader& r, const Value& v, State& s) {
  Record rec(r, v, "struct State");
  rec.required("width", s.width);
  rec.required("x", s.x);
  rec.required("maximized", s.maximized);
  rec.accept_array_form();
  return rec.finish();
}

struct Settings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  bool insecure = false;
  std::optional<std::string> notes;
  // Index into the variant list given in read_json. When the member is absent it stays 0, the same
  // as for "basicUi".
  std::size_t mode = 0;
};

Status read_json(const Reader& r, const Value& v, Settings& s) {
  Record rec(r, v, "struct Settings");
  rec.optional("endpoints", s.endpoints);
  rec.required("pubkey", s.pubkey);
  rec.optional("dangerousInsecureTransportProtocol", s.insecure)
      .alias("dangerous-insecure-transport-protocol");
  rec.optional("notes", s.notes);
  // The lambda only runs inside rec.finish(), while s is still alive. An unknown variant leaves
  // through MORVELLA_TRY and becomes the failure of the whole record.
  rec.field("installMode", [&](const Reader& r, const Value& v) -> Status {
    s.mode = MORVELLA_TRY(read_variant(r, v, {"basicUi", "quiet", "passive"}));
    return {};
  });
  return rec.finish();
}

// Returns "ok" on success, so a case that unexpectedly reads without error shows up as a message
// mismatch.
std::string text_error(std::string_view text) {
  auto s = read_text<std::map<std::string, State>>(text);
  return s ? "ok" : s.error().message;
}

TEST(JsonReader, ReadsRecordsInEitherForm) {
  // The first entry has its members out of declaration order, a nested unknown member to skip and
  // the largest u32; the second uses the array form.
  auto states = read_text<std::map<std::string, State>>(
      R"({"main": {"x": -3, "other": [1, {"deep": null}], "width": 4294967295,
          "maximized": true}, "second": [1, 2, false]})");
  ASSERT_TRUE(states) << states.error().message;
  EXPECT_EQ(states->at("main").width, 4294967295u);
  EXPECT_EQ(states->at("main").x, -3);
  EXPECT_TRUE(states->at("main").maximized);
  EXPECT_EQ(states->at("second").x, 2);
  using StateMap = std::map<std::string, State>;
  EXPECT_TRUE(read_text<StateMap>("{}")->empty());
}

TEST(JsonReader, MapsKeepTheLaterDuplicateButReadBoth) {
  auto states =
      read_text<std::map<std::string, State>>(R"({"main": [1, 1, false], "main": [2, 2, true]})");
  ASSERT_TRUE(states);
  EXPECT_EQ(states->at("main").width, 2u);
  // The bad value is in the first entry, which the second would have replaced, so this fails only
  // because both are read. Column 12 is the last character of -1.
  EXPECT_EQ(text_error(R"({"main": [-1, 1, false], "main": [2, 2, true]})"),
            "invalid value: integer `-1`, expected u32 at line 1 column 12");
}

TEST(JsonReader, MapsCanKeepTheFirstDuplicateOrRefuseIt) {
  auto v = parse(R"({"a": 1, "b": 2, "a": 3})");
  ASSERT_TRUE(v);
  // One map serves all three calls, because read_map fills a local map and assigns it on success,
  // replacing what an earlier call left.
  std::map<std::string, int, std::less<>> map;
  ASSERT_TRUE(read_map(Reader(true), *v, map, Duplicates::keep_first));
  EXPECT_EQ(map.at("a"), 1);
  ASSERT_TRUE(read_map(Reader(true), *v, map, Duplicates::keep_last));
  EXPECT_EQ(map.at("a"), 3);
  Status refused = read_map(Reader(true), *v, map, Duplicates::refuse);
  ASSERT_FALSE(refused);
  // Column 20 is the closing quote of the second "a" key.
  EXPECT_EQ(refused.error().message, "duplicate field `a` at line 1 column 20");
}

TEST(JsonReader, FailureTextsWithPositions) {
  // Scalars are placed at their last character, so "abc" ends at column 24. A container of the
  // wrong type is placed by the number of characters before it, hence 19 for [1] and 0 for a
  // leading []. A missing field points at the closing brace of its own object. The final case
  // fails in parse, before any typed reading starts.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"main": {"width": 1, "x": 2}})", "missing field `maximized` at line 1 column 29"},
      {"{\"main\": {}}", "missing field `width` at line 1 column 11"},
      {R"({"main": {"width": 1, "width": 2}})", "duplicate field `width` at line 1 column 29"},
      {R"({"main": {"width": "abc"}})",
       "invalid type: string \"abc\", expected u32 at line 1 column 24"},
      {R"({"main": {"width": 1.5}})",
       "invalid type: floating point `1.5`, expected u32 at line 1 column 22"},
      {R"({"main": {"width": 4294967296}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
      {R"({"main": {"width": -1}})",
       "invalid value: integer `-1`, expected u32 at line 1 column 21"},
      {R"({"main": {"width": 1, "x": 2147483648}})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 37"},
      {R"({"main": {"width": null}})", "invalid type: null, expected u32 at line 1 column 23"},
      {R"({"main": {"width": true}})",
       "invalid type: boolean `true`, expected u32 at line 1 column 23"},
      {R"({"main": {"width": [1]}})", "invalid type: sequence, expected u32 at line 1 column 19"},
      {R"({"main": {"width": {}}})", "invalid type: map, expected u32 at line 1 column 19"},
      {R"({"main": 5})", "invalid type: integer `5`, expected struct State at line 1 column 10"},
      {R"([])", "invalid type: sequence, expected a map at line 1 column 0"},
      {R"({"main": [1, 2]})",
       "invalid length 2, expected struct State with 3 elements at line 1 column 15"},
      {R"({"main": [1, 2, true, 4]})", "trailing characters at line 1 column 23"},
      {"{\"main\":\n  {\"width\": \"a\\\"b\\n\"}}",
       "invalid type: string \"a\\\"b\\n\", expected u32 at line 2 column 20"},
      {R"({"main": {"width": 1, "x": 2, "maximized": true}} x)",
       "trailing characters at line 1 column 51"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_error(c.text), c.message) << c.text;
}

TEST(JsonReader, ValuesReadWithoutPositions) {
  // The value does come from a text, but read_value uses a reader with positions off, so the
  // message has no suffix.
  auto v = parse(R"({"width": 1, "x": 2})");
  ASSERT_TRUE(v);
  auto s = read_value<State>(*v);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message, "missing field `maximized`");
  auto long_array = read_value<State>(nlohmann::json::parse("[1, 2, true, 4]"));
  // Without positions, surplus elements are reported by total length instead of as trailing
  // characters.
  EXPECT_EQ(long_array.error().message, "invalid length 4, expected fewer elements in array");
}

TEST(JsonReader, AliasesDefaultsOptionalsAndVariants) {
  // Covers a field set through its alias, null read as an empty optional, an unknown member
  // skipped and an absent list left at its default.
  auto s = read_value<Settings>(nlohmann::json::parse(
      R"({"pubkey": "k", "dangerous-insecure-transport-protocol": true, "unknown": [1],
          "notes": null, "installMode": "passive"})"));
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_TRUE(s->endpoints.empty());
  EXPECT_TRUE(s->insecure);
  EXPECT_FALSE(s->notes);
  EXPECT_EQ(s->mode, 2u);

  // In the duplicate case the alias comes second, yet the message uses the declared name. The last
  // case is refused because Settings does not call accept_array_form.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({})", "missing field `pubkey`"},
      {R"({"pubkey": "k", "dangerousInsecureTransportProtocol": true,
           "dangerous-insecure-transport-protocol": false})",
       "duplicate field `dangerousInsecureTransportProtocol`"},
      {R"({"pubkey": 7})", "invalid type: integer `7`, expected a string"},
      {R"({"pubkey": "k", "endpoints": "x"})", "invalid type: string \"x\", expected a sequence"},
      {R"({"pubkey": "k", "endpoints": [1]})", "invalid type: integer `1`, expected a string"},
      {R"({"pubkey": "k", "notes": 1e20})",
       "invalid type: floating point `1e20`, expected a string"},
      {R"({"pubkey": "k", "installMode": "loud"})",
       "unknown variant `loud`, expected one of `basicUi`, `quiet`, `passive`"},
      {R"({"pubkey": "k", "dangerousInsecureTransportProtocol": "yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"([])", "invalid type: sequence, expected struct Settings"},
  };
  for (const auto& c : cases) {
    auto r = read_value<Settings>(nlohmann::json::parse(c.text));
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

TEST(JsonReader, IntegersAreExact) {
  // The largest u64, which a detour through double would round.
  auto big = read_text<std::vector<std::uint64_t>>("[18446744073709551615, 0]");
  ASSERT_TRUE(big);
  EXPECT_EQ((*big)[0], 18446744073709551615ull);
  auto small = read_text<std::vector<std::int64_t>>("[-9223372036854775808, 9223372036854775807]");
  ASSERT_TRUE(small);
  EXPECT_EQ((*small)[0], INT64_MIN);
  // One above the i64 maximum still parses as an unsigned integer, so it is a range failure.
  EXPECT_EQ(read_text<std::int64_t>("9223372036854775808").error().message,
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
  EXPECT_EQ(read_text<std::uint16_t>("70000").error().message,
            "invalid value: integer `70000`, expected u16 at line 1 column 5");
  // One above the u64 maximum is held as a floating number, so the failure is about the type and
  // shows the rounded value.
  EXPECT_EQ(
      read_text<std::uint64_t>("18446744073709551616").error().message,
      "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20");
  EXPECT_EQ(*read_text<double>("3"), 3.0);
}

}  // namespace
}  // namespace morvella::json
