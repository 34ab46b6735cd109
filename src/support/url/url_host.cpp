// Host parsing: IPv4 in all its written forms, IPv6, opaque hosts and domains (domain to ASCII
// through ICU's UTS #46 processing).

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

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

// RFC 3492 decoding of the text after "xn--": false when it is not well-formed Punycode. The
// code points go to `decoded` when given; without it the check takes linear time.
bool decode_punycode(std::string_view in, std::u32string* decoded = nullptr) {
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
  std::uint32_t n = 128, i = 0, bias = 72, count = 0;
  std::size_t pos = 0;
  if (auto delimiter = in.rfind('-'); delimiter != std::string_view::npos) {
    count = static_cast<std::uint32_t>(delimiter);
    if (decoded) decoded->assign(in.begin(), in.begin() + delimiter);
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
    const std::uint32_t points = count + 1;
    bias = adapt(i - old_i, points, old_i == 0);
    if (i / points > kMax - n) return false;
    n += i / points;
    i %= points;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return false;
    if (decoded) decoded->insert(decoded->begin() + i, static_cast<char32_t>(n));
    ++count;
    ++i;
  }
  return true;
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && to_ascii_lower(label[0]) == 'x' && to_ascii_lower(label[1]) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

// An all-ASCII domain: lower-cased, and an "xn--" label must carry well-formed Punycode. Its
// decoded text is not validated further, and "xn--" alone is kept: that is how the web's own
// URL test cases treat ASCII hosts (such as "a.b.c.xn--pokxncvks", whose decoded letters the
// mapping table would not admit).
Result<std::string> ascii_domain_to_ascii(std::string_view domain) {
  std::string out;
  out.reserve(domain.size());
  for (char c : domain) out += to_ascii_lower(c);
  for (std::size_t start = 0;;) {
    std::size_t dot = out.find('.', start);
    std::string_view label = std::string_view(out).substr(start, dot - start);
    if (starts_with_ace_prefix(label) && !decode_punycode(label.substr(4))) {
      return fail(kInvalidIdn);
    }
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return out;
}

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// ICU's UTS #46 processor, opened once: it is immutable and safe to share between threads.
// nullptr when ICU's data cannot be loaded.
const UIDNA* uts46_processor() {
  static const std::unique_ptr<UIDNA, IdnaCloser> processor = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UIDNA, IdnaCloser> opened(uidna_openUTS46(
        UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &status));
    if (U_FAILURE(status)) opened.reset();
    return opened;
  }();
  return processor.get();
}

// What ICU reports that the web's rules switch off: CheckHyphens and VerifyDnsLength are false.
// Everything else it reports (disallowed or unassigned code points, bad Punycode, a leading
// combining mark, the bidirectional and joiner rules) fails. UseSTD3ASCIIRules is false too:
// ICU admits the ASCII symbols those rules refuse as long as UIDNA_USE_STD3_RULES is not set,
// so UIDNA_ERROR_DISALLOWED only ever means a code point the mapping table disallows.
constexpr std::uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Without CheckHyphens a label must still not begin with "xn--" once its Punycode is decoded
// (a rule newer than ICU's, which reports such a label only as hyphens at positions 3-4, so
// only names with that report need the check).
bool has_label_decoding_to_ace_prefix(std::string_view ascii) {
  for (std::size_t start = 0;;) {
    std::size_t dot = ascii.find('.', start);
    std::string_view label = ascii.substr(start, dot - start);
    if (starts_with_ace_prefix(label)) {
      std::u32string decoded;
      if (decode_punycode(label.substr(4), &decoded) && decoded.starts_with(U"xn--")) return true;
    }
    if (dot == std::string_view::npos) return false;
    start = dot + 1;
  }
}

Result<std::string> unicode_domain_to_ascii(std::string_view domain) {
  const UIDNA* processor = uts46_processor();
  if (!processor || domain.size() > static_cast<std::size_t>(INT32_MAX / 4)) {
    return fail(kInvalidIdn);
  }
  // Punycode rarely outgrows the UTF-8 it encodes; a second call covers the exceptions.
  std::string out(domain.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const std::int32_t length =
        uidna_nameToASCII_UTF8(processor, domain.data(), static_cast<std::int32_t>(domain.size()),
                               out.data(), static_cast<std::int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0) return fail(kInvalidIdn);
    out.resize(static_cast<std::size_t>(length));
    if ((info.errors & UIDNA_ERROR_HYPHEN_3_4) && has_label_decoding_to_ace_prefix(out)) {
      return fail(kInvalidIdn);
    }
    return out;
  }
  return fail(kInvalidIdn);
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

// domain to ASCII, not strict: UTS #46 ToASCII, non-transitional, with CheckBidi and
// CheckJoiners on and CheckHyphens, VerifyDnsLength and UseSTD3ASCIIRules off. An empty result
// fails.
Result<std::string> domain_to_ascii(std::string_view domain) {
  auto ascii =
      detail::is_ascii(domain) ? ascii_domain_to_ascii(domain) : unicode_domain_to_ascii(domain);
  if (ascii && ascii->empty()) return fail(kInvalidIdn);
  return ascii;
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
