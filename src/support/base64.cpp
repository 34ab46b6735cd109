/*
 * Converts between bytes and Base64 text by way of 24-bit groups: three bytes on one side, four
 * symbols on the other. Encoding looks symbols up in the alphabet, and decoding uses a reverse
 * table derived from it at compile time. The decoder validates the whole text before it produces a
 * byte, and the order of its checks decides which error is reported.
 */
#include "support/base64.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace morvella {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotSymbol = 0xff;

// Inverts the alphabet. Real values run from 0 to 63, so 0xff can mark every other byte without a
// clash.
constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kNotSymbol;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kDecode = make_decode_table();

// The cast matters where char is signed: a byte from 0x80 up would otherwise become a negative
// index.
std::uint8_t symbol_value(char c) { return kDecode[static_cast<unsigned char>(c)]; }

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto byte = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]));
  };
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t group = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[(group >> shift) & 0x3f];
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes remain, and the missing ones count as zero bits. For "f" (0x66) the symbols
    // are 25 and 32, giving "Zg==".
    std::uint32_t group = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
    out += kAlphabet[(group >> 18) & 0x3f];
    out += kAlphabet[(group >> 12) & 0x3f];
    out += rest == 2 ? kAlphabet[(group >> 6) & 0x3f] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '=' && symbol_value(text[i]) == kNotSymbol) {
      return fail("Invalid symbol " + std::to_string(static_cast<unsigned char>(text[i])) +
                  ", offset " + std::to_string(i) + ".");
    }
  }
  std::size_t symbols = text.find('=');
  if (symbols == std::string_view::npos) symbols = text.size();
  if (text.find_first_not_of('=', symbols) != std::string_view::npos) {
    return fail("Invalid padding");
  }
  // A lone symbol carries 6 bits, too few for a byte. Tested before the padding count, so "a==="
  // reports its length.
  if (symbols % 4 == 1) return fail("Invalid input length: " + std::to_string(symbols));
  // Remainders 2 and 3 need two and one "="; the outer % 4 turns 4 into 0 for complete groups.
  if (text.size() - symbols != (4 - symbols % 4) % 4) return fail("Invalid padding");

  std::string out;
  out.reserve(symbols / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    bits = (bits << 6 | symbol_value(text[i])) & 0xffffff;
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      out += static_cast<char>((bits >> bit_count) & 0xff);
    }
  }
  // Canonical text leaves the bits below the last whole byte zero.
  if (bit_count > 0 && (bits & ((1u << bit_count) - 1)) != 0) {
    // In "Zh==" the h is 33, binary 100001; its low four bits belong to no byte and are not zero.
    return fail("Invalid last symbol " +
                std::to_string(static_cast<unsigned char>(text[symbols - 1])) + ", offset " +
                std::to_string(symbols - 1) + ".");
  }
  return out;
}

}  // namespace morvella
