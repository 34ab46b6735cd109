// The text toolkit: UTF-8 decoding (strict and lossy, one policy) and operating-system error
// texts.

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "support/os_error.hpp"
#include "support/utf8.hpp"

namespace morvella {
namespace {

const std::string r(utf8::kReplacementText);  // U+FFFD

TEST(Utf8, LossyDecodingReplacesEachMaximalIllFormedSubsequenceOnce) {
  // The cases of the WHATWG Encoding standard's decoder, which Unicode calls the practice of
  // replacing maximal subparts.
  struct Case {
    std::string input;
    std::string valid;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},      // U+10FFFF, the last scalar value
      {"a\xFF!", "a" + r + "!"},                     // a byte that starts nothing
      {"\x80\xBF", r + r},                           // lone continuation bytes
      {"\xE2\x82", r},                               // truncated: one replacement
      {"\xE2\x82z", r + "z"},                        // the breaking byte is read again
      {"\xF0\x9F\x98", r},                           // truncated four-byte sequence
      {"\xC0\xAF", r + r},                           // overlong lead: no sequence at all
      {"\xE0\x80\xAF", r + r + r},                   // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},                   // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},           // above U+10FFFF
      {"\xF5\x80", r + r},                           // no lead above F4
      {"\xE2\x82\xE2\x82\xAC", r + "\xE2\x82\xAC"},  // broken, then whole
      {"\xF1\x80\x80\xC3\xA9", r + "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::to_valid(c.input), c.valid) << testing::PrintToString(c.input);
    EXPECT_EQ(utf8::is_valid(c.input), c.input == c.valid) << testing::PrintToString(c.input);
    // Reading code point by code point gives the same text.
    std::string again;
    for (std::size_t i = 0; i < c.input.size();) utf8::append(again, utf8::next_lossy(c.input, i));
    EXPECT_EQ(again, c.valid) << testing::PrintToString(c.input);
  }
}

TEST(Utf8, StrictStepsGiveCodePointsOrTheBrokenLength) {
  struct Case {
    std::string input;
    std::optional<char32_t> code_point;
    std::size_t length;
  };
  const std::vector<Case> cases = {
      {"A", U'A', 1},
      {"\xC3\xA9x", U'\u00E9', 2},
      {"\xE2\x82\xAC", U'\u20AC', 3},
      {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
      {"\xC3", std::nullopt, 1},
      {"\xE2\x82", std::nullopt, 2},
      {"\xF0\x9F\x98!", std::nullopt, 3},
      {"\xC1\xBF", std::nullopt, 1},
      {"\xED\xBF\xBF", std::nullopt, 1},
  };
  for (const auto& c : cases) {
    const utf8::Step step = utf8::decode(c.input, 0);
    EXPECT_EQ(step.code_point, c.code_point) << testing::PrintToString(c.input);
    EXPECT_EQ(step.length, c.length) << testing::PrintToString(c.input);
  }
  EXPECT_EQ(utf8::valid_prefix("ab\xC3\xA9\xE2\x82"), 4u);
}

TEST(Utf8, ValidTextIsNotCopied) {
  std::string storage;
  const std::string_view valid = "caf\xC3\xA9";
  EXPECT_EQ(utf8::to_valid(valid, storage).data(), valid.data());
  EXPECT_TRUE(storage.empty());
  EXPECT_EQ(utf8::to_valid("caf\xC3", storage), "caf" + r);
}

TEST(Utf8, EncodesEveryLength) {
  std::string out;
  for (char32_t c :
       {U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
    utf8::append(out, c);
  }
  EXPECT_EQ(out, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF");
}

TEST(OsError, MessageThenTheNumber) {
  EXPECT_EQ(os_error(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(os_error(ENOTDIR), "Not a directory (os error 20)");
  EXPECT_EQ(os_error(99999), "Unknown error 99999 (os error 99999)");
}

}  // namespace
}  // namespace morvella
