#include "support/percent_encoding.hpp"

#include <cstddef>

namespace morvella {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the UTF-8 sequence that `lead` starts, and the range its second byte must fall
// in (which rules out overlong forms, surrogates and values above U+10FFFF). Zero: no lead.
struct LeadByte {
  std::size_t length;
  unsigned char second_low;
  unsigned char second_high;
};

LeadByte classify(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

PercentEncodeSet PercentEncodeSet::controls() {
  PercentEncodeSet set;
  for (int b = 0; b < 0x20; ++b) set.bytes_.set(b);
  for (int b = 0x7F; b < 0x100; ++b) set.bytes_.set(b);
  return set;
}

PercentEncodeSet PercentEncodeSet::with(unsigned char byte) const {
  PercentEncodeSet set = *this;
  set.bytes_.set(byte);
  return set;
}

std::string percent_encode(std::string_view bytes, const PercentEncodeSet& set) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto byte = static_cast<unsigned char>(c);
    if (set.contains(byte)) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out += bytes[i++];
      continue;
    }
    LeadByte kind = classify(lead);
    if (kind.length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // Take continuation bytes while they fit; a byte that does not fit ends the ill-formed
    // subsequence and is looked at again as the start of the next one.
    std::size_t taken = 1;
    while (taken < kind.length && i + taken < bytes.size()) {
      auto next = static_cast<unsigned char>(bytes[i + taken]);
      unsigned char low = taken == 1 ? kind.second_low : 0x80;
      unsigned char high = taken == 1 ? kind.second_high : 0xBF;
      if (next < low || next > high) break;
      ++taken;
    }
    if (taken == kind.length) {
      out.append(bytes.substr(i, taken));
    } else {
      out += kReplacement;
    }
    i += taken;
  }
  return out;
}

std::string percent_decode_lossy(std::string_view text) { return utf8_lossy(percent_decode(text)); }

}  // namespace morvella
