#include "support/percent_encoding.hpp"

#include <gtest/gtest.h>

#include <string>

namespace morvella {
namespace {

TEST(PercentEncoding, DecodesCommandNamesAndKeepsStrayPercents) {
  struct Case {
    const char* input;
    const char* decoded;
  };
  const Case cases[] = {
      {"plugin%3Awindow%7Cstart_dragging", "plugin:window|start_dragging"},
      {"plugin%3awindow%7cclose", "plugin:window|close"},  // lower-case hex digits too
      {"", ""},
      {"%", "%"},
      {"%4", "%4"},
      {"100%", "100%"},
      {"%zz%41", "%zzA"},
      {"%%41", "%A"},
      {"a%2Fb", "a/b"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(percent_decode_lossy(c.input), c.decoded) << c.input;
  }
  EXPECT_EQ(percent_decode("%00"), std::string("\0", 1));
  EXPECT_EQ(percent_decode("%FF%fe"), "\xFF\xFE");  // bytes, before any UTF-8 check
}

TEST(PercentEncoding, InvalidUtf8BecomesReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string input;
    std::string decoded;
  };
  const Case cases[] = {
      {"%C3%A9", "\xC3\xA9"},                // é stays
      {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},  // four-byte character stays
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},      // raw UTF-8 passes through
      {"%FF", r},                            // never a UTF-8 byte
      {"a%C3(", "a" + r + "("},              // truncated, next byte kept
      {"%C3%28", r + "("},                   //
      {"%E2%82", r},                         // one U+FFFD per maximal subpart
      {"%F0%9F%98A", r + "A"},               //
      {"%C0%AF", r + r},                     // overlong lead bytes
      {"%E0%80%AF", r + r + r},              // overlong three-byte form
      {"%ED%A0%80", r + r + r},              // surrogate half
      {"%F4%90%80%80", r + r + r + r},       // above U+10FFFF
      {"%F5%80", r + r},                     //
      {"%80%80", r + r},                     // lone continuation bytes
      {"x\xC3", "x" + r},                    // raw broken bytes too
  };
  for (const Case& c : cases) {
    EXPECT_EQ(percent_decode_lossy(c.input), c.decoded) << c.input;
  }
}

TEST(PercentEncoding, EncodesTheVersionOfAnUpdateUrl) {
  const PercentEncodeSet version = PercentEncodeSet::controls().with('+');
  EXPECT_EQ(percent_encode("1.0.0", version), "1.0.0");
  EXPECT_EQ(percent_encode("1.0.0+7", version), "1.0.0%2B7");
  EXPECT_EQ(percent_encode("1.0.0-rc.1+build.5", version), "1.0.0-rc.1%2Bbuild.5");
  EXPECT_EQ(percent_encode("\xC3\xA9\x7F\x1F ~/?#%", version), "%C3%A9%7F%1F ~/?#%");
  EXPECT_EQ(percent_encode(std::string("\0", 1), version), "%00");
  EXPECT_EQ(percent_encode("a+b", PercentEncodeSet::controls()), "a+b");
  for (int b = 0; b < 256; ++b) {
    std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(percent_decode(percent_encode(byte, version)), byte) << b;
  }
}

}  // namespace
}  // namespace morvella
