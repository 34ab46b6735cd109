// Percent-encode sets, percent-encoding and -decoding, UTF-8 clean-up.

#include <array>

#include "support/url/url.hpp"
#include "support/url/url_internal.hpp"

namespace morvella::url {
namespace {

// Percent-encoding runs off one compile-time table: each ASCII byte maps to a mask with one bit
// per encode set, so an EncodeSet value must stay below 8. in_encode_set tests that bit,
// percent_encode_append applies the test byte by byte, and percent_encode wraps it with a fresh
// string. Decoding needs no set and turns every well-formed escape back into one raw byte.
constexpr std::uint8_t bit(EncodeSet set) { return std::uint8_t{1} << static_cast<int>(set); }

// For each ASCII byte, the sets that contain it. Bytes >= 0x80 are in every set.
constexpr std::array<std::uint8_t, 128> make_set_table() {
  std::array<std::uint8_t, 128> table{};
  auto add = [&](std::string_view chars, std::uint8_t sets) {
    for (char c : chars) table[static_cast<unsigned char>(c)] |= sets;
  };
  const std::uint8_t all = 0xFF;
  // Controls and 0x7F get every bit. C0Control is in no later mask, so these are its only ASCII
  // members.
  for (int c = 0; c < 0x20; ++c) table[c] = all;
  table[0x7F] = all;
  const std::uint8_t from_query = bit(EncodeSet::Query) | bit(EncodeSet::SpecialQuery) |
                                  bit(EncodeSet::Path) | bit(EncodeSet::Userinfo) |
                                  bit(EncodeSet::Component) | bit(EncodeSet::FormUrlencoded);
  // The masks nest: each drops sets from the one before, so '?' added with from_path lands in
  // Path, Userinfo, Component and FormUrlencoded but not in Query.
  const std::uint8_t from_path =
      from_query & ~(bit(EncodeSet::Query) | bit(EncodeSet::SpecialQuery));
  const std::uint8_t from_userinfo = from_path & ~bit(EncodeSet::Path);
  const std::uint8_t from_component = from_userinfo & ~bit(EncodeSet::Userinfo);
  add(" \"<>", bit(EncodeSet::Fragment) | from_query);
  add("`", bit(EncodeSet::Fragment) | from_path);
  add("#", from_query);
  add("'", bit(EncodeSet::SpecialQuery) | bit(EncodeSet::FormUrlencoded));
  add("?^{}", from_path);
  add("/:;=@[\\]|", from_userinfo);
  add("$%&+,", from_component);
  add("!()~", bit(EncodeSet::FormUrlencoded));
  return table;
}
constexpr std::array<std::uint8_t, 128> kSetTable = make_set_table();

constexpr char kHex[] = "0123456789ABCDEF";

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) {
  // The range test must come first, because the table has only 128 entries.
  return c >= 0x80 || (kSetTable[c] & bit(set)) != 0;
}

void percent_encode_append(std::string& out, std::string_view input, EncodeSet set,
                           bool space_as_plus) {
  for (char ch : input) {
    auto c = static_cast<unsigned char>(ch);
    // Tested before the set, which would otherwise turn the space into "%20".
    if (space_as_plus && c == ' ') {
      out += '+';
    } else if (in_encode_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
}

std::string percent_encode(std::string_view input, EncodeSet set, bool space_as_plus) {
  std::string out;
  out.reserve(input.size());
  percent_encode_append(out, input, set, space_as_plus);
  return out;
}

std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // An incomplete or non-hex escape such as "%4" or "%zz" is copied as it stands.
    if (input[i] == '%' && i + 2 < input.size() && detail::is_ascii_hex_digit(input[i + 1]) &&
        detail::is_ascii_hex_digit(input[i + 2])) {
      out +=
          static_cast<char>(detail::hex_value(input[i + 1]) * 16 + detail::hex_value(input[i + 2]));
      // Decoded output is not scanned again: "%2541" gives "%41".
      i += 2;
    } else {
      out += input[i];
    }
  }
  return out;
}

namespace detail {

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_ascii_lower(a[i]) != to_ascii_lower(b[i])) return false;
  }
  return true;
}

bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace detail
}  // namespace morvella::url
