#pragma once
// Percent-encoding ("%2B") of bytes in URLs, and decoding to text where broken UTF-8 becomes
// U+FFFD, as used for command names and asset paths that arrive percent-encoded.
//
//   percent_decode_lossy("/plugin%3Awindow%7Cclose") == "/plugin:window|close"
//   percent_encode("1.0.0+7", PercentEncodeSet::controls().with('+')) == "1.0.0%2B7"

#include <bitset>
#include <string>
#include <string_view>

namespace morvella {

// The set of bytes that percent_encode writes as "%XX".
class PercentEncodeSet {
 public:
  // C0 controls (0x00-0x1F), DEL (0x7F) and every byte above 0x7F.
  static PercentEncodeSet controls();
  // This set plus `byte`.
  PercentEncodeSet with(unsigned char byte) const;
  bool contains(unsigned char byte) const { return bytes_[byte]; }

 private:
  std::bitset<256> bytes_;
};

// Bytes of `set` become "%" and two upper-case hex digits; every other byte stays.
std::string percent_encode(std::string_view bytes, const PercentEncodeSet& set);

// "%" followed by two hex digits (either case) becomes that byte; a "%" without two hex
// digits after it stays as it is. The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view text);

// percent_decode, then every maximal ill-formed UTF-8 subsequence replaced by U+FFFD
// (utf8::to_valid).
std::string percent_decode_lossy(std::string_view text);

}  // namespace morvella
