// Compiling a URL pattern from its components, and matching URLs against it.

#include "support/url/url_pattern.hpp"

#include "support/url/url.hpp"
#include "support/url/url_pattern_internal.hpp"
#include "support/utf8.hpp"

namespace morvella::url {
namespace {

using pattern::Options;

// Turns eight component patterns into compiled regular expressions and runs the parts of a URL
// through them. Both compile overloads pass their input through utf8::to_valid and meet in create,
// which fills the gaps, picks an encoder and options per component and hands them to
// compile_component. Both exec overloads reduce their input to eight plain strings and meet in
// match_components, where all eight must match. A failed step in compiling returns an error, while
// one in exec yields nullopt. The protocol has to be compiled before the pathname, because it
// decides how the pathname is treated.
Result<UrlPattern::Component> compile_component(std::string_view input,
                                                const pattern::EncodingCallback& encode,
                                                const Options& options) {
  auto parts = pattern::parse_pattern_string(input, options, encode);
  if (!parts) return parts.error();
  auto [regexp_source, names] = pattern::generate_regexp(*parts, options);
  auto regexp = regex::Regex::compile(regexp_source, options.ignore_case);
  if (!regexp) return fail("invalid regular expression: " + regexp.error().message);
  UrlPattern::Component component;
  component.pattern = pattern::generate_pattern_string(*parts, options);
  component.regexp = std::move(*regexp);
  component.group_names = std::move(names);
  // The flag is taken from the parts and not from group_names, because a plain "*" also has a
  // group name ("0") without being a regexp group.
  for (const pattern::Part& part : *parts) {
    if (part.type == pattern::PartType::Regexp) component.has_regexp_groups = true;
  }
  return component;
}

// "[...]", "{[" and "\\[" start a pattern for an IPv6 address.
bool is_ipv6_hostname_pattern(std::string_view input) {
  // input[1] is read below, so a lone "[" is turned away here and handled as an ordinary hostname.
  if (input.size() < 2) return false;
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

// Asks the compiled regexp and not the pattern text, so "http{s}?" counts as special, and so does
// the "*" that stands in for an absent protocol.
bool matches_special_scheme(const UrlPattern::Component& protocol) {
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (protocol.regexp.exec(scheme)) return true;
  }
  return false;
}

// An absent field stays absent. The difference from an empty one matters later: create turns
// absent into "*" but keeps "".
void make_valid(std::optional<std::string>& field) {
  if (field) *field = utf8::to_valid(*field);
}

// Works on its own copy, so a caller's dictionary is left unchanged. base_url is converted too,
// which is why compile stores it in the dictionary before calling this.
UrlPatternInit valid_init(UrlPatternInit init) {
  for (auto* f : {&init.protocol, &init.username, &init.password, &init.hostname, &init.port,
                  &init.pathname, &init.search, &init.hash, &init.base_url})
    make_valid(*f);
  return init;
}

// Entry 0 of the regexp result is the whole match, so name i belongs to entry i + 1. For
// "*.example.com" against "app.example.com", names[0] is "0" and entry 1 is "app". The second loop
// condition keeps the index inside the result if it has fewer entries than there are names.
std::optional<UrlPatternComponentResult> match_component(const UrlPattern::Component& component,
                                                         const std::string& input) {
  auto groups = component.regexp.exec(input);
  if (!groups) return std::nullopt;
  UrlPatternComponentResult result{input, {}};
  for (std::size_t i = 0; i < component.group_names.size() && i + 1 < groups->size(); ++i)
    result.groups.emplace_back(component.group_names[i], (*groups)[i + 1]);
  return result;
}

}  // namespace

Result<UrlPattern> UrlPattern::compile(std::string_view input,
                                       std::optional<std::string_view> base_url,
                                       UrlPatternOptions options) {
  // The temporary string lives until the end of this statement. That is long enough for the
  // parser's view of it, since the returned fields own their text.
  auto init = pattern::parse_constructor_string(utf8::to_valid(input));
  if (!init) return init.error();
  if (!base_url && !init->protocol) return fail("relative URL pattern without a base URL");
  if (base_url) init->base_url = std::string(*base_url);
  return create(valid_init(std::move(*init)), options);
}

Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init, UrlPatternOptions options) {
  return create(valid_init(init), options);
}

// The dictionary is processed as a pattern with an empty start, so whatever neither it nor its
// base URL supplies comes back absent and can be told apart from "".
Result<UrlPattern> UrlPattern::create(const UrlPatternInit& init, UrlPatternOptions options) {
  auto processed = pattern::process_init(init, pattern::InitType::Pattern, {});
  if (!processed) return processed.error();
  UrlPatternInit& p = *processed;
  for (auto* f : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname,
                  &p.search, &p.hash}) {
    // From here on all eight fields hold a value, which the dereferences below depend on.
    if (!*f) *f = "*";
  }
  // A parsed URL drops its scheme's default port, so "https" with port "443" has to become the
  // empty port to match such URLs. The comparison uses the pattern text as written; a protocol
  // pattern that merely matches "https" is not rewritten.
  if (auto port = default_port(*p.protocol);
      port && is_special(*p.protocol) && *p.port == std::to_string(*port)) {
    p.port = "";
  }
  UrlPattern result;
  // Moves a compiled component into its member and reduces the outcome to a Status, the form that
  // MORVELLA_TRY is given throughout this method.
  auto set = [](Result<Component> compiled, Component& into) -> Status {
    if (!compiled) return compiled.error();
    into = std::move(*compiled);
    return {};
  };
  const auto& defaults = pattern::kDefaultOptions;
  MORVELLA_TRY(set(compile_component(*p.protocol, pattern::canonicalize_protocol, defaults),
                   result.protocol_));
  MORVELLA_TRY(set(compile_component(*p.username, pattern::canonicalize_username, defaults),
                   result.username_));
  MORVELLA_TRY(set(compile_component(*p.password, pattern::canonicalize_password, defaults),
                   result.password_));
  // The encoder is chosen once from the first characters of the hostname pattern. The lambda is
  // needed because canonicalize_hostname takes a second, optional argument that the callback does
  // not pass.
  pattern::EncodingCallback hostname_encoding =
      is_ipv6_hostname_pattern(*p.hostname)
          ? pattern::EncodingCallback(pattern::canonicalize_ipv6_hostname)
          : pattern::EncodingCallback(
                [](std::string_view v) { return pattern::canonicalize_hostname(v); });
  MORVELLA_TRY(set(compile_component(*p.hostname, hostname_encoding, pattern::kHostnameOptions),
                   result.hostname_));
  MORVELLA_TRY(
      set(compile_component(
              *p.port, [](std::string_view v) { return pattern::canonicalize_port(v); }, defaults),
          result.port_));
  // The caller's ignore_case enters the options from here on, so the five components compiled
  // above are unaffected by it.
  Options other = defaults;
  other.ignore_case = options.ignore_case;
  // Reads protocol_, so it must stay after that member is set. A pattern for "https" gets path
  // options and path encoding; one for "data" gets the opaque encoder and the general options.
  if (matches_special_scheme(result.protocol_)) {
    Options path = pattern::kPathnameOptions;
    path.ignore_case = options.ignore_case;
    MORVELLA_TRY(set(compile_component(*p.pathname, pattern::canonicalize_pathname, path),
                     result.pathname_));
  } else {
    MORVELLA_TRY(set(compile_component(*p.pathname, pattern::canonicalize_opaque_pathname, other),
                     result.pathname_));
  }
  MORVELLA_TRY(
      set(compile_component(*p.search, pattern::canonicalize_search, other), result.search_));
  MORVELLA_TRY(set(compile_component(*p.hash, pattern::canonicalize_hash, other), result.hash_));
  return result;
}

bool UrlPattern::has_regexp_groups() const {
  for (const Component* c :
       {&protocol_, &username_, &password_, &hostname_, &port_, &pathname_, &search_, &hash_}) {
    if (c->has_regexp_groups) return true;
  }
  return false;
}

// Pairs a compiled component with its input value and its slot in the result. The first mismatch
// ends the loop and discards the slots already filled.
std::optional<UrlPatternResult> UrlPattern::match_components(const UrlPatternInit& v) const {
  UrlPatternResult result;
  const std::pair<const Component*,
                  std::pair<const std::optional<std::string>*, UrlPatternComponentResult*>>
      pairs[] = {{&protocol_, {&v.protocol, &result.protocol}},
                 {&username_, {&v.username, &result.username}},
                 {&password_, {&v.password, &result.password}},
                 {&hostname_, {&v.hostname, &result.hostname}},
                 {&port_, {&v.port, &result.port}},
                 {&pathname_, {&v.pathname, &result.pathname}},
                 {&search_, {&v.search, &result.search}},
                 {&hash_, {&v.hash, &result.hash}}};
  for (const auto& [component, io] : pairs) {
    // An absent value is matched as the empty string.
    auto matched = match_component(*component, io.first->value_or(""));
    if (!matched) return std::nullopt;
    *io.second = std::move(*matched);
  }
  return result;
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
  // Declared outside the block because parse is given a pointer to it below. A base URL that does
  // not parse means no match, even if the input is absolute by itself.
  std::optional<Url> base;
  if (base_url) {
    auto parsed_base = parse(*base_url);
    if (!parsed_base) return std::nullopt;
    base = std::move(*parsed_base);
  }
  auto url = parse(input, base ? &*base : nullptr);
  if (!url) return std::nullopt;
  UrlPatternInit values;
  values.protocol = url->scheme;
  values.username = url->username;
  values.password = url->password;
  // A missing host, query or fragment becomes "", so a URL ending in a bare "?" and one without a
  // query look the same to the pattern.
  values.hostname = url->host.value_or("");
  values.port = url->port_string();
  values.pathname = url->pathname();
  values.search = url->query.value_or("");
  values.hash = url->fragment.value_or("");
  return match_components(values);
}

// Starting from empty strings gives the components a value even when the dictionary leaves them
// out. An input with just a pathname therefore matches where the other patterns accept "", in
// contrast to create, where a missing component becomes a wildcard.
std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
  UrlPatternInit empty;
  for (auto* f : {&empty.protocol, &empty.username, &empty.password, &empty.hostname, &empty.port,
                  &empty.pathname, &empty.search, &empty.hash})
    *f = "";
  auto values = pattern::process_init(valid_init(input), pattern::InitType::Url, empty);
  if (!values) return std::nullopt;
  return match_components(*values);
}

Result<std::optional<UrlPatternResult>> UrlPattern::match(
    const UrlPatternInit& input, std::optional<std::string_view> base_url) const {
  if (base_url) return fail("a base URL cannot be given with a dictionary input");
  return exec(input);
}

bool UrlPattern::test(std::string_view url, std::optional<std::string_view> base_url) const {
  return exec(url, base_url).has_value();
}

bool UrlPattern::test(const UrlPatternInit& input) const { return exec(input).has_value(); }

}  // namespace morvella::url
