/*
 * Converts between bytes and Z85 text through one alphabet: the encoder indexes it directly, and
 * the decoder uses a reverse table built from it at compile time, so the two cannot drift apart.
 * Both check the length first, then work group by group with the most significant part in front. A
 * failure returns an error and no partial output.
 */
#include "support/z85.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace morvella {
namespace {

constexpr char kAlphabet[] =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
// Outside the digit range 0 to 84, so it cannot be taken for a digit.
constexpr std::uint8_t kNotSymbol = 0xff;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kNotSymbol;
  for (std::uint8_t i = 0; i < 85; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kDecode = make_decode_table();

}  // namespace

Result<std::string> z85_encode(std::string_view bytes) {
  if (bytes.size() % 4 != 0) {
    return fail("Z85 data length must be a multiple of 4, got " + std::to_string(bytes.size()));
  }
  std::string out(bytes.size() / 4 * 5, '\0');
  for (std::size_t group = 0; group < bytes.size() / 4; ++group) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      value = value << 8 | static_cast<unsigned char>(bytes[group * 4 + i]);
    }
    // Division yields the least significant digit first, so the group is filled from its last
    // place.
    for (std::size_t i = 5; i-- > 0;) {
      out[group * 5 + i] = kAlphabet[value % 85];
      value /= 85;
    }
  }
  return out;
}

Result<std::string> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) {
    return fail("Z85 text length must be a multiple of 5, got " + std::to_string(text.size()));
  }
  std::string out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t start = 0; start < text.size(); start += 5) {
    // 64 bits, because five symbols reach 85^5 - 1 = 4437053124, past the 32-bit maximum of
    // 4294967295.
    std::uint64_t value = 0;
    for (std::size_t i = start; i < start + 5; ++i) {
      std::uint8_t digit = kDecode[static_cast<unsigned char>(text[i])];
      if (digit == kNotSymbol) {
        return fail("Invalid Z85 symbol " + std::to_string(static_cast<unsigned char>(text[i])) +
                    ", offset " + std::to_string(i) + ".");
      }
      value = value * 85 + digit;
    }
    if (value > UINT32_MAX) {
      return fail("Z85 group at offset " + std::to_string(start) + " exceeds 32 bits");
    }
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xff);
  }
  return out;
}

}  // namespace morvella
