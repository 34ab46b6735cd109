#pragma once
// WHATWG URL parsing, serialising and origins.
//
//   auto url = morvella::url::parse("https://example.com:8080/a?q#f");
//   if (!url) return url.error();           // e.g. "relative URL without a base"
//   url->hostname();                         // "example.com"
//   url->href();                             // "https://example.com:8080/a?q#f"
//   url->origin().serialize();               // "https://example.com:8080"
//
// Input is UTF-8; invalid sequences are read as U+FFFD. Every string member of `Url` holds the
// serialised (ASCII, percent-encoded) form. The parser works on a caller-owned `Url` in place so
// that hot paths (the Origin header of every bridge call) allocate little: short components fit
// in the strings' inline storage.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace morvella::url {

// The kinds of host a URL can carry; `Empty` is the empty host of e.g. "file:///x".
enum class HostKind : std::uint8_t { None, Domain, IPv4, IPv6, Opaque, Empty };

// An origin: a (scheme, host, port) tuple, or opaque. Opaque origins serialise as "null".
struct Origin {
  bool opaque = true;
  std::string scheme;
  std::string host;  // serialised host
  std::optional<std::uint16_t> port;

  std::string serialize() const;
  // Same-origin: tuples compare member-wise; an opaque origin is equal to nothing here.
  bool same_origin(const Origin& other) const;
};

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialised host; "" is the empty host
  HostKind host_kind = HostKind::None;
  std::optional<std::uint16_t> port;  // never the scheme's default port
  // The path. For a hierarchical URL this is the serialised list of segments: each segment is
  // preceded by "/" ("" = no segments, "/" = one empty segment, "/a/b" = "a" and "b").
  // For a URL with an opaque path (`opaque_path` true) it is the opaque path itself.
  std::string path;
  bool opaque_path = false;
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  // The URL serializer.
  std::string href(bool exclude_fragment = false) const;
  void append_href(std::string& out, bool exclude_fragment = false) const;

  // Accessors shaped like the web's URL object.
  std::string protocol() const;     // "https:"
  std::string host_port() const;    // "h:8080" (the `host` attribute); "" without host
  std::string hostname() const;     // "h"; "" without host
  std::string port_string() const;  // "8080" or ""
  std::string pathname() const;     // the URL path serialised
  std::string search() const;       // "?q" or "" (also "" for an empty query)
  std::string hash() const;         // "#f" or "" (also "" for an empty fragment)

  // Path segments of a hierarchical URL (empty for an opaque path).
  std::vector<std::string> path_segments() const;
  std::size_t path_size() const;  // number of segments (1 for an opaque path)

  Origin origin() const;
  bool is_special() const;
  bool includes_credentials() const { return !username.empty() || !password.empty(); }
  // Cannot have a username/password/port: no host, empty host, or scheme "file".
  bool cannot_have_username_password_port() const;

  // Setters of the web's URL object. They follow its rules (an unusable value leaves the URL
  // unchanged); the returned status tells whether the value was taken, for callers that
  // canonicalise components and must reject bad ones.
  Status set_href(std::string_view value);
  Status set_protocol(std::string_view value);
  Status set_username(std::string_view value);
  Status set_password(std::string_view value);
  Status set_host(std::string_view value);
  Status set_hostname(std::string_view value);
  Status set_port(std::string_view value);
  Status set_pathname(std::string_view value);
  Status set_search(std::string_view value);
  Status set_hash(std::string_view value);

  bool operator==(const Url&) const = default;
};

// States of the basic URL parser; the ones usable as a state override are marked.
enum class State : std::uint8_t {
  SchemeStart,  // override
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,      // override (host setter)
  Hostname,  // override (hostname setter)
  Port,      // override
  File,
  FileSlash,
  FileHost,
  PathStart,  // override
  Path,
  OpaquePath,  // override
  Query,       // override
  Fragment,    // override
};

// Parses `input` as an absolute URL, or relative to `base`.
Result<Url> parse(std::string_view input, const Url* base = nullptr);
// The same, parsing `base` first (a base that does not parse fails the call with its error).
Result<Url> parse(std::string_view input, std::string_view base);
// Whether `input` parses (relative to `base` when given).
bool can_parse(std::string_view input, const Url* base = nullptr);

// The basic URL parser with a state override: modifies `url` in place, starting in `state`.
// Success means the parser returned normally (which, by the standard's rules, may leave `url`
// unchanged); an error means it returned failure, and `url` may then be partly modified.
// Tabs and newlines are removed from `input`; it is not trimmed.
Status basic_parse(std::string_view input, Url& url, State state_override);

// Host parsing: the serialised host ("example.com", "1.2.3.4", "[::1]", opaque text).
// `is_opaque` is true for hosts of non-special URLs.
struct Host {
  std::string serialized;
  HostKind kind = HostKind::Domain;
};
Result<Host> parse_host(std::string_view input, bool is_opaque = false);
// domain to ASCII (not strict): lower-case ASCII or Punycode, or "invalid international domain
// name". Forbidden domain code points are checked by parse_host, not here.
//
// A domain with a non-ASCII code point goes through UTS #46 ToASCII as the web does it:
// non-transitional (ß, ς, ZWJ and ZWNJ are kept and encoded), CheckBidi and CheckJoiners on,
// CheckHyphens, VerifyDnsLength and UseSTD3ASCIIRules off. So labels longer than 63 bytes,
// names longer than 253, empty labels and hyphens at the ends or at positions 3-4 are kept,
// while disallowed code points, bad Punycode, a leading combining mark, a label that decodes
// to "xn--…" and the bidirectional and joiner rules fail. An all-ASCII domain is lower-cased,
// and its "xn--" labels must hold well-formed Punycode ("xn--" alone is kept).
Result<std::string> domain_to_ascii(std::string_view domain);
Result<std::uint32_t> parse_ipv4(std::string_view input);
Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view input);
std::string serialize_ipv4(std::uint32_t address);
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);  // without brackets
bool ends_in_a_number(std::string_view domain);

bool is_special(std::string_view scheme);
// 80, 443, 21, ws 80, wss 443; nullopt for other schemes (including "file").
std::optional<std::uint16_t> default_port(std::string_view scheme);

bool is_forbidden_host_code_point(char c);
bool is_forbidden_domain_code_point(char c);
// A Windows drive letter is an ASCII letter followed by ":" or "|"; normalized: only ":".
bool is_windows_drive_letter(std::string_view s, bool normalized = false);

// Percent-encode sets of the URL Standard.
enum class EncodeSet : std::uint8_t {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
  Component,
  FormUrlencoded,
};
// Whether the byte `c` (ASCII; bytes >= 0x80 are in every set) is in `set`.
bool in_encode_set(unsigned char c, EncodeSet set);
// UTF-8 percent-encodes `input` (already UTF-8) with `set`, appending to `out`.
// `space_as_plus` turns " " into "+" (application/x-www-form-urlencoded).
void percent_encode_append(std::string& out, std::string_view input, EncodeSet set,
                           bool space_as_plus = false);
std::string percent_encode(std::string_view input, EncodeSet set, bool space_as_plus = false);
// Percent-decodes bytes; malformed escapes stay as they are.
std::string percent_decode(std::string_view input);

}  // namespace morvella::url
