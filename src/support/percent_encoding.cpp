/*
 * Turns bytes into "%XX" escapes and back. A PercentEncodeSet is built up by value, starting from
 * controls(), and percent_encode asks it about one byte at a time. The lossy decoder repairs UTF-8
 * only after percent_decode has joined the bytes, since one character may span several escapes.
 */
#include "support/percent_encoding.hpp"

#include <cstddef>

#include "support/utf8.hpp"

namespace morvella {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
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
    // Without the cast a byte above 0x7F could be negative where char is signed, and kHex would be
    // indexed below zero.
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
    // A '%' too near the end fails the length test and stays: "%4" has i + 2 == size.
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

std::string percent_decode_lossy(std::string_view text) {
  return utf8::to_valid(percent_decode(text));
}

}  // namespace morvella
