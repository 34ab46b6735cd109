/*
 * Checks the codec against a shared JSON file of valid and invalid texts, against a table of exact
 * error messages, and by encoding and decoding generated bytes. The file supplies breadth, while
 * the table fixes which error wins when a text breaks several rules.
 */
#include "support/base64.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

namespace morvella {
namespace {

nlohmann::json load_testdata(const std::string& name) {
  // The environment variable overrides the directory; the fallback is relative to the working
  // directory of the test run.
  const char* dir = std::getenv("MORVELLA_TESTDATA");
  std::ifstream in(std::string(dir ? dir : "../shared/testdata") + "/" + name);
  EXPECT_TRUE(in) << "cannot open " << name;
  // An unopened file is already recorded as a failure above; the empty object lets the caller go
  // on to its own count check without parsing a bad stream.
  return in ? nlohmann::json::parse(in) : nlohmann::json::object();
}

// Turns two digits at a time into one byte, so "666f" gives "fo". An unpaired last digit is
// ignored.
std::string from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

TEST(Base64, SharedValidPairs) {
  auto data = load_testdata("base64.json");
  // Without a minimum count, an empty list would pass by running the loop zero times.
  EXPECT_GT(data["valid"].size(), 20u);
  for (const auto& c : data["valid"]) {
    const std::string encoded = c["encoded"];
    const std::string bytes = from_hex(c["decoded_hex"]);
    auto decoded = base64_decode(encoded);
    ASSERT_TRUE(decoded) << encoded << ": " << decoded.error().message;
    EXPECT_EQ(*decoded, bytes) << encoded;
    // The reverse direction must give the identical text, which holds because only canonical
    // encodings are accepted.
    EXPECT_EQ(base64_encode(bytes), encoded);
  }
}

TEST(Base64, SharedInvalidTextsAreRefused) {
  auto data = load_testdata("base64.json");
  EXPECT_GT(data["invalid"].size(), 60u);
  for (const auto& c : data["invalid"]) {
    const std::string input = c["input"];
    auto decoded = base64_decode(input);
    // Dumping the input as JSON escapes line breaks and other control characters, so they stay
    // visible in the report.
    EXPECT_FALSE(decoded) << nlohmann::json(input).dump() << " (" << c["reason"] << ")";
  }
}

TEST(Base64, ErrorTexts) {
  struct Case {
    const char* input;
    const char* error;
  };
  // Several texts break more than one rule. "Zg==&" reports the symbol, not the padding, because
  // all bytes are scanned first; "====" has no symbols and therefore needs no padding.
  const Case cases[] = {
      {"Zm.9v", "Invalid symbol 46, offset 2."},
      {" Zg==", "Invalid symbol 32, offset 0."},
      {"c3VyZ\nQ==", "Invalid symbol 10, offset 5."},  // a line break is not skipped
      {"c3VyZQ==\r\n", "Invalid symbol 13, offset 8."},
      {"Zg==&", "Invalid symbol 38, offset 4."},
      {"Z\xe2\x88\x92==", "Invalid symbol 226, offset 1."},
      {"x-_y", "Invalid symbol 45, offset 1."},
      {"AA=A", "Invalid padding"},
      {"AAA=AAAA", "Invalid padding"},
      {"ZXhhZg", "Invalid padding"},
      {"ZXhhZg=", "Invalid padding"},
      {"ZXhhZg===", "Invalid padding"},
      {"====", "Invalid padding"},
      {"AAAA=", "Invalid padding"},
      {"a", "Invalid input length: 1"},
      {"a===", "Invalid input length: 1"},
      {"aaaaa", "Invalid input length: 5"},
      {"Zh==", "Invalid last symbol 104, offset 1."},
      {"Zm9=", "Invalid last symbol 57, offset 2."},
      {"WvLTlMrX9NpYDQlEIFlnDB==", "Invalid last symbol 66, offset 21."},
  };
  for (const Case& c : cases) {
    auto decoded = base64_decode(c.input);
    ASSERT_FALSE(decoded) << c.input;
    EXPECT_EQ(decoded.error().message, c.error) << c.input;
  }
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
  // The fixed seed makes the bytes the same on every run, so a failure can be repeated.
  std::mt19937 random(7);
  // Lengths 0 to 69 cover the empty input and all three remainders of the final group many times.
  for (std::size_t length = 0; length < 70; ++length) {
    std::string bytes;
    for (std::size_t i = 0; i < length; ++i) bytes += static_cast<char>(random() & 0xff);
    std::string text = base64_encode(bytes);
    EXPECT_EQ(text.size(), (length + 2) / 3 * 4);
    auto back = base64_decode(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, bytes);
  }
  std::string all;
  // The counter is an int because an 8-bit one could never reach 256 and end the loop.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(*base64_decode(base64_encode(all)), all);
}

}  // namespace
}  // namespace morvella
