// Component canonicalisation (through the URL parser, so that patterns and URLs agree) and
// the processing of component dictionaries.

#include "support/url/url.hpp"
#include "support/url/url_pattern_internal.hpp"

namespace morvella::url::pattern {
namespace {

// The URL that component values are parsed into: "https://dummy.invalid/".
Url dummy_url() {
  Url url;
  url.scheme = "https";
  url.host = "dummy.invalid";
  url.host_kind = HostKind::Domain;
  url.path = "/";
  return url;
}

Result<std::string> invalid(std::string_view what) { return fail("invalid " + std::string(what)); }

std::string strip_prefix(const std::string& value, char c) {
  return !value.empty() && value[0] == c ? value.substr(1) : value;
}

// In a pattern the leading slash may be escaped or open a group, so "\\/a" and "{/a}" are absolute
// too. In a URL those characters are plain text and the path is relative.
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::Url || input.size() < 2) return false;
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// Text from a base URL is meant literally. When a pattern is being built it has to be escaped, or
// a "*" in the base path would act as a wildcard.
std::string process_base_url_string(std::string_view input, InitType type) {
  return type == InitType::Pattern ? escape_pattern_string(input) : std::string(input);
}

}  // namespace

// Builds a whole URL around the value and reads the scheme back from the parser, so "HTTPS" comes
// out as "https". The empty value returns early, as an empty scheme would not parse.
Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto parsed = parse(std::string(value) + "://dummy.invalid/");
  if (!parsed) return invalid("protocol");
  return parsed->scheme;
}

Result<std::string> canonicalize_username(std::string_view value) {
  if (value.empty()) return std::string();
  // The setter works on a URL that has a host, and the value is read back in the form the URL
  // stores it.
  Url url = dummy_url();
  if (!url.set_username(value)) return invalid("username");
  return url.username;
}

Result<std::string> canonicalize_password(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  if (!url.set_password(value)) return invalid("password");
  return url.password;
}

Result<std::string> canonicalize_hostname(std::string_view value,
                                          std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  // Host parsing differs between special and other schemes, so a known protocol replaces "https".
  // Without one, as when create compiles a hostname pattern, the value is treated as a special
  // scheme's host.
  if (protocol && !protocol->empty()) url.scheme = std::string(*protocol);
  if (!basic_parse(value, url, State::Hostname)) return invalid("hostname");
  return url.host.value_or("");
}

// Checks characters and not the address as a whole, because as an encoding callback it may receive
// just a piece of one. "[::AB" gives "[::ab", while "." or "%" is refused.
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  for (char c : value) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != '[' && c != ']' && c != ':') return invalid("IPv6 hostname");
    result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  return result;
}

Result<std::string> canonicalize_port(std::string_view value,
                                      std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  // The parser drops a port that is the default of the scheme: "443" gives "" with "https". With
  // no protocol the scheme is empty, has no default, and "443" stays, which is why create handles
  // default ports separately.
  url.scheme = protocol ? std::string(*protocol) : std::string();
  if (!basic_parse(value, url, State::Port)) return invalid("port");
  return url.port ? std::to_string(*url.port) : std::string();
}

Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  bool leading_slash = value[0] == '/';
  // A piece of a pathname pattern may lack the leading slash. The "/-" keeps the parser from
  // supplying one and from resolving a first dot segment: ".." is parsed as "/-..", and dropping
  // two characters gives ".." back.
  std::string modified = leading_slash ? "" : "/-";
  modified += value;
  Url url = dummy_url();
  url.path.clear();
  if (!basic_parse(modified, url, State::PathStart)) return invalid("pathname");
  std::string result = url.pathname();
  // Later dot segments can remove the prefix as well. "a/../.." shrinks to "/", which is shorter
  // than two characters, so the result is empty.
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  return result;
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  url.path.clear();
  // The flag and the OpaquePath state go together: the value is taken as one opaque string, with
  // no slash added and no dot segments resolved.
  url.opaque_path = true;
  if (!basic_parse(value, url, State::OpaquePath)) return invalid("pathname");
  return url.path;
}

Result<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  // The query has to be present, not null, before parsing starts in the Query state; the fragment
  // below is prepared in the same way.
  url.query = "";
  if (!basic_parse(value, url, State::Query)) return invalid("search");
  return url.query.value_or("");
}

Result<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  Url url = dummy_url();
  url.fragment = "";
  if (!basic_parse(value, url, State::Fragment)) return invalid("hash");
  return url.fragment.value_or("");
}

// Fills the result in layers: first the start values, then what is inherited from the base URL,
// then the given components, which overwrite both. The result carries no base_url, since it has
// been used up here.
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type,
                                    const UrlPatternInit& start) {
  UrlPatternInit result = start;
  result.base_url.reset();
  bool pattern = type == InitType::Pattern;
  std::optional<Url> base;
  if (init.base_url) {
    auto parsed = parse(*init.base_url);
    if (!parsed) return fail("invalid base URL");
    base = std::move(*parsed);
    auto from_base = [&](const std::string& value) { return process_base_url_string(value, type); };
    if (!init.protocol) result.protocol = from_base(base->scheme);
    // Credentials are not inherited for a pattern, so there they stay as in start and create turns
    // them into "*".
    if (!pattern && !init.protocol && !init.hostname && !init.port && !init.username)
      result.username = from_base(base->username);
    if (!pattern && !init.protocol && !init.hostname && !init.port && !init.username &&
        !init.password)
      result.password = from_base(base->password);
    if (!init.protocol && !init.hostname) result.hostname = from_base(base->host.value_or(""));
    if (!init.protocol && !init.hostname && !init.port) result.port = base->port_string();
    if (!init.protocol && !init.hostname && !init.port && !init.pathname)
      result.pathname = from_base(base->pathname());
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search)
      result.search = from_base(base->query.value_or(""));
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search &&
        !init.hash)
      result.hash = from_base(base->fragment.value_or(""));
  }
  auto take = [](Result<std::string> value, std::optional<std::string>& into) -> Status {
    if (!value) return value.error();
    into = std::move(*value);
    return {};
  };
  // Pattern text cannot go through the URL parser as a whole, because its syntax would be encoded
  // or refused. It is stored as given, and compile_component applies the canonicalisers through
  // its encoding callback.
  auto raw = [](std::string value) -> Result<std::string> { return value; };
  if (init.protocol) {
    std::string stripped = *init.protocol;
    if (!stripped.empty() && stripped.back() == ':') stripped.pop_back();
    MORVELLA_TRY(take(pattern ? raw(stripped) : canonicalize_protocol(stripped), result.protocol));
  }
  if (init.username) {
    MORVELLA_TRY(take(pattern ? raw(*init.username) : canonicalize_username(*init.username),
                      result.username));
  }
  if (init.password) {
    MORVELLA_TRY(take(pattern ? raw(*init.password) : canonicalize_password(*init.password),
                      result.password));
  }
  // Read after the protocol step, so it holds the given, inherited or start value. The port,
  // hostname and pathname steps below depend on it.
  std::string protocol = result.protocol.value_or("");
  if (init.hostname) {
    MORVELLA_TRY(
        take(pattern ? raw(*init.hostname) : canonicalize_hostname(*init.hostname, protocol),
             result.hostname));
  }
  if (init.port) {
    MORVELLA_TRY(
        take(pattern ? raw(*init.port) : canonicalize_port(*init.port, protocol), result.port));
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // A relative pathname replaces what follows the last slash of the base path: base "/a/b" with
    // "c" gives "/a/c". The base part is escaped first when a pattern is built, and the given part
    // is left as pattern syntax.
    if (base && !base->opaque_path && !is_absolute_pathname(pathname, type)) {
      std::string base_path = process_base_url_string(base->pathname(), type);
      auto slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    if (pattern) {
      result.pathname = pathname;
    } else if (protocol.empty() || is_special(protocol)) {
      MORVELLA_TRY(take(canonicalize_pathname(pathname), result.pathname));
    } else {
      MORVELLA_TRY(take(canonicalize_opaque_pathname(pathname), result.pathname));
    }
  }
  if (init.search) {
    std::string stripped = strip_prefix(*init.search, '?');
    MORVELLA_TRY(take(pattern ? raw(stripped) : canonicalize_search(stripped), result.search));
  }
  if (init.hash) {
    std::string stripped = strip_prefix(*init.hash, '#');
    MORVELLA_TRY(take(pattern ? raw(stripped) : canonicalize_hash(stripped), result.hash));
  }
  return result;
}

}  // namespace morvella::url::pattern
