// Failure texts, setters and the state-override entry point, host parsing details.

#include "support/url/url.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace morvella::url {
namespace {

std::string error_of(std::string_view input, std::string_view base = {}) {
  auto url = base.empty() ? parse(input) : parse(input, base);
  return url ? "parsed: " + url->href() : url.error().message;
}

TEST(UrlParse, FailureTexts) {
  struct Case {
    const char* input;
    const char* base;
    const char* error;
  } cases[] = {
      {"index.html", "", "relative URL without a base"},
      {"", "", "relative URL without a base"},
      {"x", "mailto:someone@example.com", "relative URL with a cannot-be-a-base base"},
      {"http://", "", "empty host"},
      {"https://user:pass@/x", "", "empty host"},
      {"http://h:65536/", "", "invalid port number"},
      {"http://h:80a/", "", "invalid port number"},
      {"http://1.2.3.256/", "", "invalid IPv4 address"},
      {"http://0x1.0x100.1/", "", "invalid IPv4 address"},
      {"http://1.2.3.09/", "", "invalid IPv4 address"},
      {"http://[::1/", "", "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7]/", "", "invalid IPv6 address"},
      {"http://[::1.2.3.]/", "", "invalid IPv6 address"},
      {"http://a<b/", "", "invalid domain character"},
      {"http://a%2fb/", "", "invalid domain character"},
      {"sc://a b/", "", "invalid domain character"},
      {"http://\xEF\xB7\x90zyx.com/", "", "invalid international domain name"},
      {"http://\xC2\xAD/", "", "invalid international domain name"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.input, c.base), c.error) << c.input;
}

TEST(UrlParse, ComponentsAndOrigin) {
  auto url = parse("HTTPS://Us%65r:p@ss@Example.COM:8080/a/./b/../c?q=1 2#frag ment");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://Us%65r:p%40ss@example.com:8080/a/c?q=1%202#frag%20ment");
  EXPECT_EQ(url->href(true), "https://Us%65r:p%40ss@example.com:8080/a/c?q=1%202");
  EXPECT_EQ(url->protocol(), "https:");
  EXPECT_EQ(url->host_port(), "example.com:8080");
  EXPECT_EQ(url->host_kind, HostKind::Domain);
  EXPECT_EQ(url->port_string(), "8080");
  EXPECT_EQ(url->path_segments(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(url->origin().serialize(), "https://example.com:8080");

  EXPECT_EQ(parse("https://example.com:443")->origin().serialize(), "https://example.com");
  EXPECT_EQ(parse("blob:https://a.example/x")->origin().serialize(), "https://a.example");
  EXPECT_EQ(parse("file:///etc/hosts")->origin().serialize(), "null");
  EXPECT_EQ(parse("ipc://localhost/cmd")->origin().serialize(), "null");
  EXPECT_TRUE(
      parse("http://a.example/x")->origin().same_origin(parse("http://a.example:80/y")->origin()));
  EXPECT_FALSE(parse("data:,x")->origin().same_origin(parse("data:,x")->origin()));
}

TEST(UrlParse, HostForms) {
  struct Case {
    const char* input;
    const char* host;
    HostKind kind;
  } cases[] = {
      {"http://0x7f.1/", "127.0.0.1", HostKind::IPv4},
      {"http://0300.0250.1/", "192.168.0.1", HostKind::IPv4},
      {"http://4294967295/", "255.255.255.255", HostKind::IPv4},
      {"http://1.2.3.4./", "1.2.3.4", HostKind::IPv4},
      {"http://[0:0:0:0:0:0:0:1]/", "[::1]", HostKind::IPv6},
      {"http://[1:0:0:2:0:0:0:3]/", "[1:0:0:2::3]", HostKind::IPv6},
      {"http://[::ffff:192.168.0.1]/", "[::ffff:c0a8:1]", HostKind::IPv6},
      {"http://\xE2\x98\x83.example/", "xn--n3h.example", HostKind::Domain},
      {"http://fa\xC3\x9F.example/", "xn--fa-hia.example", HostKind::Domain},
      {"http://-x-.example/", "-x-.example", HostKind::Domain},
      {"sc://H%4FST/", "H%4FST", HostKind::Opaque},
      {"file://localhost/x", "", HostKind::Empty},
  };
  for (const auto& c : cases) {
    auto url = parse(c.input);
    ASSERT_TRUE(url) << c.input << ": " << url.error().message;
    EXPECT_EQ(url->hostname(), c.host) << c.input;
    EXPECT_EQ(url->host_kind, c.kind) << c.input;
  }
  EXPECT_TRUE(ends_in_a_number("a.0x"));
  EXPECT_FALSE(ends_in_a_number("a.0xg"));
}

// Domain to ASCII follows UTS #46 as the web runs it: non-transitional, CheckBidi and
// CheckJoiners on, CheckHyphens, VerifyDnsLength and UseSTD3ASCIIRules off.
TEST(UrlParse, DomainToAsciiFollowsTheWebsIdnaOptions) {
  const std::string refused;  // an empty result never succeeds
  const std::string a63(63, 'a'), a70(70, 'a');
  const std::string long_name = a70 + "." + a70 + "." + a70 + "." + a70;  // 283 bytes
  const struct Case {
    std::string domain;
    std::string ascii;
  } cases[] = {
      // All-ASCII domains: lower-cased; "xn--" labels need well-formed Punycode only.
      {"-x-.EXAMPLE", "-x-.example"},
      {a70 + ".COM", a70 + ".com"},
      {"xn--", "xn--"},
      {"a.XN--pokxncvks", "a.xn--pokxncvks"},
      {"xn--a_", refused},
      // VerifyDnsLength off: labels over 63 bytes and names over 253 bytes are kept.
      {a63 + "\xC3\xA9", "xn--" + a63 + "-2sf"},
      {"\xC3\xA9" + a70, "xn--" + a70 + "-9cg"},
      {long_name + ".\xC3\xA9", long_name + ".xn--9ca"},
      // CheckHyphens off: hyphens at either end and at positions 3-4 are kept...
      {"-\xC3\xA9-", "xn-----bja"},
      {"ab--\xC3\xA9", "xn--ab---epa"},
      {"-x.\xC3\xA9", "-x.xn--9ca"},
      // ...but a label must not decode to one that begins with "xn--".
      {"\xC3\xA9.xn--xn---epa", refused},
      // Empty labels are kept; an empty result is not.
      {"\xC3\xA9..a", "xn--9ca..a"},
      {".\xC3\xA9.", ".xn--9ca."},
      {"\xC2\xAD", refused},
      // UseSTD3ASCIIRules off: ASCII symbols beside a non-ASCII label pass.
      {"a_b$.\xC3\xA9", "a_b$.xn--9ca"},
      // Mapping: case, full width, the ideographic full stop, symbols IDNA2008 disallows.
      {"\xC3\x89XAMPLE.COM", "xn--xample-9ua.com"},
      {"\xEF\xBC\xA7\xEF\xBD\x8F.\xC3\xA9", "go.xn--9ca"},
      {"\xE2\x98\x83\xE3\x80\x82"
       "A",
       "xn--n3h.a"},
      {"\xE2\x89\xA0", "xn--1ch"},
      // A mapping added in Unicode 15.0: U+1E030 MODIFIER LETTER CYRILLIC SMALL A to U+0430.
      {"\xF0\x9E\x80\xB0", "xn--80a"},
      // Non-transitional: the deviation characters are kept, not mapped away.
      {"fa\xC3\x9F.de", "xn--fa-hia.de"},
      {"\xCF\x82", "xn--3xa"},
      {"\xC3\x9F\xE2\x98\x83", "xn--zca031q"},
      {"\xE0\xA4\x95\xE0\xA5\x8D\xE2\x80\x8D\xE0\xA4\xB7", "xn--11b2ezcw70k"},  // ZWJ after virama
      {"\xD8\xA8\xE2\x80\x8C\xD8\xA8", "xn--ngba799q"},  // ZWNJ between joining letters
      // CheckJoiners: a joiner outside its context fails.
      {"a\xE2\x80\x8D"
       "b",
       refused},
      {"\xD8\xA7\xE2\x80\x8C", refused},
      // CheckBidi: right-to-left labels pass alone and beside ASCII letters...
      {"\xD8\xA7\xD9\x84.a", "xn--mgb2d.a"},
      {"\xD7\x90\xD7\x91", "xn--4dbc"},
      // ...but not mixed into a left-to-right label, nor beside a label that starts with a digit.
      {"a\xD8\xA7", refused},
      {"a\xE2\x98\x83\xD8\xA7", refused},
      {"\xD7\x90.1a", refused},
      // Disallowed code points, a leading combining mark, and Punycode labels whose decoded
      // text is not valid fail.
      {"\xEF\xBF\xBD", refused},
      {"\xCC\x81"
       "a",
       refused},
      {"\xC3\xA9.xn--pokxncvks", refused},
      {"\xC3\xA9.xn--", refused},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(domain_to_ascii(c.domain).value_or(refused), c.ascii) << c.domain;
  }
  // The same rules hold through the whole parser.
  EXPECT_EQ(parse("https://-\xC3\xA9-.example/")->hostname(), "xn-----bja.example");
  EXPECT_EQ(error_of("https://a\xD8\xA7/"), "invalid international domain name");
}

TEST(UrlParse, WindowsDriveLettersInFileUrls) {
  EXPECT_EQ(parse("file:c:\\foo\\bar")->href(), "file:///c:/foo/bar");
  EXPECT_EQ(parse("file://C|/x")->href(), "file:///C:/x");
  EXPECT_EQ(parse("..", "file:///C:/")->href(), "file:///C:/");
  EXPECT_EQ(parse("/y", "file:///C:/x")->href(), "file:///C:/y");
}

TEST(UrlSetters, FollowTheWebRules) {
  auto url = *parse("http://example.com/path?q#f");
  EXPECT_TRUE(url.set_protocol("https"));
  EXPECT_EQ(url.href(), "https://example.com/path?q#f");
  EXPECT_TRUE(url.set_protocol("foo"));  // special to non-special: ignored
  EXPECT_EQ(url.scheme, "https");
  EXPECT_TRUE(url.set_port("8080abc"));
  EXPECT_EQ(url.port, 8080);
  EXPECT_TRUE(url.set_port("443"));
  EXPECT_FALSE(url.port);
  EXPECT_FALSE(url.set_port("65536"));
  EXPECT_FALSE(url.set_hostname("other.example:1"));
  EXPECT_TRUE(url.set_hostname("Other.Example"));
  EXPECT_TRUE(url.set_username("a b"));
  EXPECT_TRUE(url.set_password("p@ss"));
  EXPECT_TRUE(url.set_pathname("/x/../y z"));
  EXPECT_TRUE(url.set_search("?a=b c"));
  EXPECT_TRUE(url.set_hash("h h"));
  EXPECT_EQ(url.href(), "https://a%20b:p%40ss@other.example/y%20z?a=b%20c#h%20h");
  EXPECT_TRUE(url.set_host("h.example:81"));
  EXPECT_EQ(url.host_port(), "h.example:81");
  EXPECT_FALSE(url.set_host("x.example:99999"));  // the host is still taken, as on the web
  EXPECT_EQ(url.host_port(), "x.example:81");
}

// Component canonicalisation as the URL Pattern matcher does it: a dummy URL and a state override.
TEST(UrlSetters, StateOverrideOnDummyUrl) {
  Url dummy;
  ASSERT_TRUE(basic_parse("/-a/./b/../c d", dummy, State::PathStart));
  EXPECT_EQ(dummy.pathname(), "/-a/c%20d");

  Url opaque;
  opaque.opaque_path = true;
  ASSERT_TRUE(basic_parse("a b<", opaque, State::OpaquePath));
  EXPECT_EQ(opaque.pathname(), "a b<");

  Url host;
  ASSERT_TRUE(basic_parse("EXAMPLE.com", host, State::Hostname));
  EXPECT_EQ(host.hostname(), "EXAMPLE.com");  // a dummy URL is not special: opaque host
  host.scheme = "https";
  ASSERT_TRUE(basic_parse("EXAMPLE.com", host, State::Hostname));
  EXPECT_EQ(host.hostname(), "example.com");
  EXPECT_FALSE(basic_parse("a b", host, State::Hostname));

  Url port;
  port.scheme = "http";
  ASSERT_TRUE(basic_parse("80", port, State::Port));
  EXPECT_FALSE(port.port);
  EXPECT_FALSE(basic_parse("x", port, State::Port));

  Url query;
  query.query.emplace();
  ASSERT_TRUE(basic_parse("a b#c", query, State::Query));
  EXPECT_EQ(*query.query, "a%20b%23c");

  Url scheme;
  ASSERT_TRUE(basic_parse("HTTPS:", scheme, State::SchemeStart));
  EXPECT_EQ(scheme.scheme, "");  // a non-special scheme cannot become a special one
  ASSERT_TRUE(basic_parse("Web+Demo:", scheme, State::SchemeStart));
  EXPECT_EQ(scheme.scheme, "web+demo");
  EXPECT_FALSE(basic_parse("1x:", scheme, State::SchemeStart));
}

TEST(UrlEncoding, SetsAndHelpers) {
  EXPECT_EQ(percent_encode("a b/?#[]{}^|'", EncodeSet::Path), "a%20b/%3F%23[]%7B%7D%5E|'");
  EXPECT_EQ(percent_encode("a b'", EncodeSet::SpecialQuery), "a%20b%27");
  EXPECT_EQ(percent_encode("a b+&=", EncodeSet::FormUrlencoded, true), "a+b%2B%26%3D");
  EXPECT_EQ(percent_encode("\xC3\xA9", EncodeSet::C0Control), "%C3%A9");
  EXPECT_EQ(percent_decode("%41%zz%4"), "A%zz%4");
}

// Serialising a parsed URL and parsing the text again gives the same URL, for every case of the
// shared test data that parses.
TEST(UrlParse, SerializationIsIdempotentOverTestData) {
  const char* dir = std::getenv("MORVELLA_TESTDATA");
  std::ifstream file(std::string(dir ? dir : "../shared/testdata") + "/urltestdata.json");
  ASSERT_TRUE(file);
  std::stringstream text;
  text << file.rdbuf();
  auto cases = nlohmann::json::parse(text.str());
  int checked = 0;
  for (const auto& c : cases) {
    if (!c.is_object()) continue;
    std::string base = c["base"].is_string() ? c["base"].get<std::string>() : "";
    auto url = base.empty() ? parse(c["input"].get<std::string>())
                            : parse(c["input"].get<std::string>(), std::string_view(base));
    if (!url) continue;
    auto again = parse(url->href());
    ASSERT_TRUE(again) << url->href();
    EXPECT_EQ(*again, *url) << url->href();
    ++checked;
  }
  EXPECT_GT(checked, 500);
}

}  // namespace
}  // namespace morvella::url
