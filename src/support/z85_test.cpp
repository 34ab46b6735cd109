/*
 * Checks both directions of the code against shared cases read from a JSON file, then the exact
 * error texts, then random round trips. The file's expected values matter because a round trip
 * alone proves less: an encoder and a decoder with the same mistake would still agree.
 */
#include "support/z85.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

namespace morvella {
namespace {

// A file that cannot be opened is reported here and gives an empty object, so the caller's checks
// fail instead of the parser throwing.
nlohmann::json load_testdata(const std::string& name) {
  const char* dir = std::getenv("MORVELLA_TESTDATA");
  std::ifstream in(std::string(dir ? dir : "../shared/testdata") + "/" + name);
  EXPECT_TRUE(in) << "cannot open " << name;
  return in ? nlohmann::json::parse(in) : nlohmann::json::object();
}

std::string from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

TEST(Z85, SharedCases) {
  auto data = load_testdata("z85.json");
  EXPECT_EQ(
      data["alphabet"],
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#");
  // An empty list would let the loop below pass without testing anything.
  EXPECT_GT(data["valid"].size(), 5u);
  for (const auto& c : data["valid"]) {
    const std::string text = c["encoded"];
    const std::string bytes = from_hex(c["decoded_hex"]);
    auto encoded = z85_encode(bytes);
    ASSERT_TRUE(encoded) << text;
    EXPECT_EQ(*encoded, text);
    auto decoded = z85_decode(text);
    ASSERT_TRUE(decoded) << text << ": " << decoded.error().message;
    EXPECT_EQ(*decoded, bytes) << text;
  }
  for (const auto& c : data["invalid_decode"]) {
    const std::string text = c["input"];
    EXPECT_FALSE(z85_decode(text)) << text << " (" << c["reason"] << ")";
  }
  for (const auto& c : data["invalid_encode"]) {
    EXPECT_FALSE(z85_encode(from_hex(c["decoded_hex"]))) << c["reason"];
  }
}

TEST(Z85, ErrorTexts) {
  struct Case {
    std::string input;
    const char* error;
  };
  // The split literal keeps the 7 out of the hex escape, and the explicit length 5 keeps the null
  // byte. `%nSc1` has the digits 82, 23, 54, 12 and 1, which make 4294967296, one more than 32
  // bits can hold.
  const Case cases[] = {
      {"0", "Z85 text length must be a multiple of 5, got 1"},
      {"####\x04"
       "7",
       "Z85 text length must be a multiple of 5, got 6"},
      {"Hello\"orld", "Invalid Z85 symbol 34, offset 5."},
      {std::string("00\0"
                   "00",
                   5),
       "Invalid Z85 symbol 0, offset 2."},
      {"#####", "Z85 group at offset 0 exceeds 32 bits"},
      {"00000%nSc1", "Z85 group at offset 5 exceeds 32 bits"},
  };
  for (const Case& c : cases) {
    auto decoded = z85_decode(c.input);
    ASSERT_FALSE(decoded) << c.input;
    EXPECT_EQ(decoded.error().message, c.error) << c.input;
  }
  EXPECT_EQ(z85_encode("abc").error().message, "Z85 data length must be a multiple of 4, got 3");
}

TEST(Z85, InvokeKeySizedRoundTrips) {
  // A fixed seed gives the same keys on each run.
  std::mt19937 random(85);
  for (int round = 0; round < 200; ++round) {
    std::string key;
    for (int i = 0; i < 16; ++i) key += static_cast<char>(random() & 0xff);
    auto text = z85_encode(key);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->size(), 20u);
    EXPECT_EQ(*z85_decode(*text), key);
  }
}

}  // namespace
}  // namespace morvella
