// Host parsing: IPv4 in all its written forms, IPv6, opaque hosts and domains (domain to ASCII
// through libidn2, with the adjustments described at `domain_to_ascii`).

#include <idn2.h>

#include <array>
#include <cstdlib>

#include "support/url/url.hpp"
#include "support/url/url_internal.hpp"
#include "support/utf8.hpp"

namespace morvella::url {
namespace {

using detail::is_ascii_digit;
using detail::is_ascii_hex_digit;
using detail::to_ascii_lower;

constexpr const char* kInvalidIpv4 = "invalid IPv4 address";
constexpr const char* kInvalidIpv6 = "invalid IPv6 address";
constexpr const char* kInvalidDomainChar = "invalid domain character";
constexpr const char* kInvalidIdn = "invalid international domain name";

// Value of one dotted part ("0x1F", "017", "12"); values beyond 2^32 saturate. nullopt = failure.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] | 0x20) == 'x') {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (char c : input) {
    int digit;
    if (radix == 16 && is_ascii_hex_digit(c)) {
      digit = detail::hex_value(c);
    } else if (is_ascii_digit(c) && c - '0' < radix) {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    value = value * radix + digit;
    if (value > (std::uint64_t{1} << 33)) value = std::uint64_t{1} << 33;  // saturate
  }
  return value;
}

struct Idn2String {
  char* text = nullptr;
  ~Idn2String() { idn2_free(text); }
};

// RFC 3492 decoding, only to tell whether the text after "xn--" is well-formed Punycode.
bool is_valid_punycode(std::string_view in) {
  constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
  constexpr std::uint32_t kMax = 0x7FFFFFFF;
  auto adapt = [&](std::uint32_t delta, std::uint32_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
      delta /= kBase - kTMin;
      k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
  };
  std::uint32_t n = 128, i = 0, bias = 72, out = 0;
  std::size_t pos = 0;
  if (auto delimiter = in.rfind('-'); delimiter != std::string_view::npos) {
    out = static_cast<std::uint32_t>(delimiter);
    pos = delimiter + 1;
  }
  while (pos < in.size()) {
    std::uint32_t old_i = i, w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (pos >= in.size()) return false;
      char c = to_ascii_lower(in[pos++]);
      std::uint32_t digit;
      if (c >= 'a' && c <= 'z') {
        digit = c - 'a';
      } else if (is_ascii_digit(c)) {
        digit = c - '0' + 26;
      } else {
        return false;
      }
      if (digit > (kMax - i) / w) return false;
      i += digit * w;
      std::uint32_t t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
      if (digit < t) break;
      if (w > kMax / (kBase - t)) return false;
      w *= kBase - t;
    }
    bias = adapt(i - old_i, out + 1, old_i == 0);
    if (i / (out + 1) > kMax - n) return false;
    n += i / (out + 1);
    i %= out + 1;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return false;
    ++out;
    ++i;
  }
  return true;
}

// An ASCII label: lower-cased; an "xn--" label must carry well-formed Punycode.
bool append_ascii_label(std::string& out, std::string_view label) {
  std::size_t start = out.size();
  for (char c : label) out += to_ascii_lower(c);
  std::string_view lowered(out.data() + start, label.size());
  if (lowered.size() > 4 && lowered.substr(0, 4) == "xn--") {
    return is_valid_punycode(lowered.substr(4));
  }
  return true;
}

// Whether the label holds a code point that the transitional and non-transitional mappings
// treat differently (ß, ẞ, final sigma, ZWJ, ZWNJ).
bool has_deviation_character(std::string_view label) {
  for (std::string_view deviation :
       {"\xC3\x9F", "\xE1\xBA\x9E", "\xCF\x82", "\xE2\x80\x8C", "\xE2\x80\x8D"}) {
    if (label.find(deviation) != std::string_view::npos) return true;
  }
  return false;
}

// Whether the label has a code point from a right-to-left script block (Hebrew, Arabic, Syriac,
// Thaana, NKo, Samaritan, Mandaic, their presentation forms, and the RTL supplementary blocks).
bool has_right_to_left_code_point(std::string_view label) {
  for (std::size_t i = 0; i < label.size();) {
    const char32_t cp = utf8::next_lossy(label, i);
    if ((cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) ||
        (cp >= 0xFE70 && cp <= 0xFEFF) || (cp >= 0x10800 && cp <= 0x10FFF) ||
        (cp >= 0x1E800 && cp <= 0x1EFFF)) {
      return true;
    }
  }
  return false;
}

bool append_unicode_label(std::string& out, const std::string& label) {
  Idn2String result;
  int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(label.c_str()),
                          reinterpret_cast<std::uint8_t**>(&result.text),
                          IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
  if (rc == IDN2_DISALLOWED && !has_deviation_character(label) &&
      !has_right_to_left_code_point(label)) {
    // The library also applies the IDNA2008 code point table, which refuses symbols that the
    // UTS #46 table admits (such as U+2603). Without deviation characters both processing modes
    // map identically, and the transitional mode skips that extra table. It also skips the
    // bidirectional-text rules, so labels with right-to-left letters are not retried.
    idn2_free(result.text);
    result.text = nullptr;
    rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(label.c_str()),
                        reinterpret_cast<std::uint8_t**>(&result.text),
                        IDN2_TRANSITIONAL | IDN2_NFC_INPUT);
  }
  if (rc != IDN2_OK) return false;
  out += result.text;
  return true;
}

}  // namespace

namespace {
constexpr std::array<std::uint8_t, 256> make_forbidden_table() {
  std::array<std::uint8_t, 256> table{};  // bit 1: forbidden host, bit 2: forbidden domain
  for (char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) {
    table[static_cast<unsigned char>(c)] = 3;
  }
  for (int c = 0; c < 0x20; ++c) table[c] |= 2;
  table['%'] |= 2;
  table[0x7F] |= 2;
  return table;
}
constexpr std::array<std::uint8_t, 256> kForbidden = make_forbidden_table();
}  // namespace

bool is_forbidden_host_code_point(char c) { return kForbidden[static_cast<unsigned char>(c)] & 1; }

bool is_forbidden_domain_code_point(char c) {
  return kForbidden[static_cast<unsigned char>(c)] & 2;
}

// domain to ASCII, not strict. Pure-ASCII labels are lower-cased here (with a Punycode check for
// "xn--" labels); other labels go through libidn2's UTS #46 processing one by one, so that one
// label's treatment does not affect the others.
Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string out;
  out.reserve(domain.size());
  if (detail::is_ascii(domain)) {
    std::size_t start = 0;
    while (true) {
      std::size_t dot = domain.find('.', start);
      std::string_view label = domain.substr(start, dot - start);
      if (!append_ascii_label(out, label)) return fail(kInvalidIdn);
      if (dot == std::string_view::npos) break;
      out += '.';
      start = dot + 1;
    }
    if (out.empty()) return fail(kInvalidIdn);
    return out;
  }
  // U+3002, U+FF0E and U+FF61 are label separators too.
  std::string dotted(domain);
  for (std::string_view stop : {"\xE3\x80\x82", "\xEF\xBC\x8E", "\xEF\xBD\xA1"}) {
    for (auto at = dotted.find(stop); at != std::string::npos; at = dotted.find(stop, at + 1)) {
      dotted.replace(at, stop.size(), ".");
    }
  }
  std::size_t start = 0;
  std::string label;
  while (true) {
    std::size_t dot = dotted.find('.', start);
    label.assign(dotted, start, dot == std::string::npos ? std::string::npos : dot - start);
    bool ok =
        detail::is_ascii(label) ? append_ascii_label(out, label) : append_unicode_label(out, label);
    if (!ok) return fail(kInvalidIdn);
    if (dot == std::string::npos) break;
    out += '.';
    start = dot + 1;
  }
  if (out.empty()) return fail(kInvalidIdn);
  return out;
}

bool ends_in_a_number(std::string_view domain) {
  if (!domain.empty() && domain.back() == '.') {
    domain.remove_suffix(1);
    if (domain.empty()) return false;  // the single empty part
  }
  auto dot = domain.rfind('.');
  std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (last.empty()) return false;
  bool all_digits = true;
  for (char c : last) all_digits = all_digits && is_ascii_digit(c);
  return all_digits || parse_ipv4_number(last).has_value();
}

Result<std::uint32_t> parse_ipv4(std::string_view input) {
  std::uint64_t numbers[4];
  std::size_t count = 0;
  if (!input.empty() && input.back() == '.') input.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    std::size_t dot = input.find('.', start);
    if (count == 4) return fail(kInvalidIpv4);
    auto number = parse_ipv4_number(input.substr(start, dot - start));
    if (!number) return fail(kInvalidIpv4);
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return fail(kInvalidIpv4);
  }
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return fail(kInvalidIpv4);
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0, compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  auto eof = [&] { return p >= input.size(); };
  if (at(p) == ':' && !eof()) {
    if (at(p + 1) != ':' || p + 1 >= input.size()) return fail(kInvalidIpv6);
    p += 2;
    compress = ++piece;
  }
  while (!eof()) {
    if (piece == 8) return fail(kInvalidIpv6);
    if (input[p] == ':') {
      if (compress != -1) return fail(kInvalidIpv6);
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0, length = 0;
    while (length < 4 && !eof() && is_ascii_hex_digit(input[p])) {
      value = value * 16 + detail::hex_value(input[p]);
      ++p;
      ++length;
    }
    if (!eof() && input[p] == '.') {
      if (length == 0) return fail(kInvalidIpv6);
      p -= length;
      if (piece > 6) return fail(kInvalidIpv6);
      int numbers_seen = 0;
      while (!eof()) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (input[p] == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail(kInvalidIpv6);
          }
        }
        if (eof() || !is_ascii_digit(input[p])) return fail(kInvalidIpv6);
        while (!eof() && is_ascii_digit(input[p])) {
          int number = input[p] - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return fail(kInvalidIpv6);
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return fail(kInvalidIpv6);
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail(kInvalidIpv6);
      break;
    }
    if (!eof() && input[p] == ':') {
      ++p;
      if (eof()) return fail(kInvalidIpv6);
    } else if (!eof()) {
      return fail(kInvalidIpv6);
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail(kInvalidIpv6);
  }
  return address;
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return out;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // Compress the first longest run of two or more zero pieces.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out;
  static constexpr char kHexLower[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    std::uint16_t v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int digit = (v >> shift) & 0xF;
      if (digit || started || shift == 0) {
        out += kHexLower[digit];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  return out;
}

Result<Host> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return fail(kInvalidIpv6);
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::move(address).error();
    return Host{"[" + serialize_ipv6(*address) + "]", HostKind::IPv6};
  }
  if (is_opaque) {
    for (char c : input) {
      if (is_forbidden_host_code_point(c)) return fail(kInvalidDomainChar);
    }
    Host host{percent_encode(input, EncodeSet::C0Control), HostKind::Opaque};
    if (host.serialized.empty()) host.kind = HostKind::Empty;
    return host;
  }
  std::string decoded, clean;
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    decoded = percent_decode(input);
    domain = utf8::to_valid(decoded, clean);
  }
  // A forbidden ASCII code point survives the mapping unchanged, so refusing it first gives the
  // same outcome with the more precise message.
  for (char c : domain) {
    if (is_forbidden_domain_code_point(c)) return fail(kInvalidDomainChar);
  }
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::move(ascii).error();
  for (char c : *ascii) {
    if (is_forbidden_domain_code_point(c)) return fail(kInvalidDomainChar);
  }
  if (ends_in_a_number(*ascii)) {
    auto ipv4 = parse_ipv4(*ascii);
    if (!ipv4) return std::move(ipv4).error();
    return Host{serialize_ipv4(*ipv4), HostKind::IPv4};
  }
  return Host{std::move(*ascii), HostKind::Domain};
}

}  // namespace morvella::url
