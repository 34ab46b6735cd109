// The URL record's serializer, accessors, origin and setters.

#include "support/url/url.hpp"

#include "support/url/url_internal.hpp"

namespace morvella::url {

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_windows_drive_letter(std::string_view s, bool normalized) {
  return s.size() == 2 && detail::is_ascii_alpha(s[0]) &&
         (s[1] == ':' || (!normalized && s[1] == '|'));
}

// ---- serializer and accessors ----

void Url::append_href(std::string& out, bool exclude_fragment) const {
  out += scheme;
  out += ':';
  if (host) {
    out += "//";
    // A password without a username still needs the separator: an empty username with password "p"
    // gives ":p@".
    if (includes_credentials()) {
      out += username;
      if (!password.empty()) {
        out += ':';
        out += password;
      }
      out += '@';
    }
    out += *host;
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
  } else if (!opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    out += "/.";  // keeps "//x" in the path from reading as an authority
  }
  out += path;
  if (query) {
    out += '?';
    out += *query;
  }
  if (!exclude_fragment && fragment) {
    out += '#';
    out += *fragment;
  }
}

std::string Url::href(bool exclude_fragment) const {
  std::string out;
  // Only an estimate: credentials are not counted, and the string grows when the space runs out.
  out.reserve(scheme.size() + (host ? host->size() + 3 : 0) + path.size() +
              (query ? query->size() + 1 : 0) + (fragment ? fragment->size() + 1 : 0) + 8);
  append_href(out, exclude_fragment);
  return out;
}

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::host_port() const {
  if (!host) return {};
  if (!port) return *host;
  return *host + ":" + std::to_string(*port);
}

std::string Url::hostname() const { return host ? *host : std::string(); }
std::string Url::port_string() const { return port ? std::to_string(*port) : std::string(); }
std::string Url::pathname() const { return path; }
std::string Url::search() const { return query && !query->empty() ? "?" + *query : std::string(); }
std::string Url::hash() const {
  return fragment && !fragment->empty() ? "#" + *fragment : std::string();
}

std::vector<std::string> Url::path_segments() const {
  std::vector<std::string> segments;
  if (opaque_path) return segments;
  std::size_t start = 0;
  // `start` stands on the "/" before a segment. For "/a/b", 0 and 2 enclose "a"; the next search
  // finds nothing, so the length derived from npos reaches past the end and substr cuts it to "b".
  // `start` is then npos, which ends the loop. "/" alone gives one empty segment.
  while (start < path.size()) {
    std::size_t next = path.find('/', start + 1);
    segments.emplace_back(path.substr(start + 1, next - start - 1));
    start = next;
  }
  return segments;
}

std::size_t Url::path_size() const {
  if (opaque_path) return 1;
  std::size_t n = 0;
  // Each segment is preceded by one "/", so counting them is enough: "/a/b" gives 2 and an empty
  // path 0.
  for (char c : path) n += c == '/';
  return n;
}

bool Url::is_special() const { return url::is_special(scheme); }

bool Url::cannot_have_username_password_port() const {
  return !host || host->empty() || scheme == "file";
}

// ---- origin ----

Origin Url::origin() const {
  if (scheme == "blob") {
    auto inner = parse(path);
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return Origin{};
  }
  if (scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
      scheme == "ftp") {
    return Origin{false, scheme, host.value_or(std::string()), port};
  }
  return Origin{};  // "file" and every other scheme: opaque
}

std::string Origin::serialize() const {
  if (opaque) return "null";
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

bool Origin::same_origin(const Origin& other) const {
  return !opaque && !other.opaque && scheme == other.scheme && host == other.host &&
         port == other.port;
}

// ---- setters ----

Status Url::set_href(std::string_view value) {
  // Parsed into a separate object, so a failure leaves this URL untouched, unlike the setters that
  // run the parser in place.
  auto parsed = parse(value);
  if (!parsed) return std::move(parsed).error();
  *this = std::move(*parsed);
  return {};
}

// Like the web's setters, a failed run keeps what the parser changed before failing (a host
// followed by a bad port still sets the host).
namespace {
Status parse_into(Url& url, std::string_view input, State state) {
  return basic_parse(input, url, state);
}
}  // namespace

Status Url::set_protocol(std::string_view value) {
  std::string input(value);
  // The added ":" ends the scheme for the parser when the caller passes a bare "https".
  input += ':';
  return parse_into(*this, input, State::SchemeStart);
}

Status Url::set_username(std::string_view value) {
  if (cannot_have_username_password_port()) return fail("the URL cannot have a username");
  // Encoding keeps delimiters out of the serialised authority: "a@b" is stored as "a%40b". An
  // empty value clears the username.
  username = percent_encode(value, EncodeSet::Userinfo);
  return {};
}

Status Url::set_password(std::string_view value) {
  if (cannot_have_username_password_port()) return fail("the URL cannot have a password");
  password = percent_encode(value, EncodeSet::Userinfo);
  return {};
}

Status Url::set_host(std::string_view value) {
  if (opaque_path) return fail("the URL cannot have a host");
  return parse_into(*this, value, State::Host);
}

Status Url::set_hostname(std::string_view value) {
  if (opaque_path) return fail("the URL cannot have a host");
  // The Host state goes on to a port after the host, as in "h:8080"; the Hostname state does not
  // accept one.
  return parse_into(*this, value, State::Hostname);
}

Status Url::set_port(std::string_view value) {
  if (cannot_have_username_password_port()) return fail("the URL cannot have a port");
  // An empty value removes the port, which then means the scheme's default.
  if (value.empty()) {
    port.reset();
    return {};
  }
  return parse_into(*this, value, State::Port);
}

Status Url::set_pathname(std::string_view value) {
  if (opaque_path) return fail("the URL has an opaque path");
  // The old path is dropped before parsing and is not put back if the parser fails.
  path.clear();
  return basic_parse(value, *this, State::PathStart);
}

namespace {
// With the new rule for spaces in opaque paths, only trailing spaces that would become the
// URL's end are affected; they are removed when the query and fragment are gone.
void strip_trailing_spaces_from_opaque_path(Url& url) {
  // While a query or fragment follows, the spaces are not at the URL's end and survive a reparse.
  // Once both are gone, the parser would trim them from its input, and href() would no longer
  // round-trip.
  if (!url.opaque_path || url.fragment || url.query) return;
  while (!url.path.empty() && url.path.back() == ' ') url.path.pop_back();
}
}  // namespace

Status Url::set_search(std::string_view value) {
  if (value.empty()) {
    // The reset comes first because the helper does nothing while a query is set.
    query.reset();
    strip_trailing_spaces_from_opaque_path(*this);
    return {};
  }
  if (value.front() == '?') value.remove_prefix(1);
  query.emplace();
  return basic_parse(value, *this, State::Query);
}

Status Url::set_hash(std::string_view value) {
  if (value.empty()) {
    fragment.reset();
    strip_trailing_spaces_from_opaque_path(*this);
    return {};
  }
  // As with the query, a lone "#" leaves an empty fragment, which href() writes and hash() hides.
  if (value.front() == '#') value.remove_prefix(1);
  fragment.emplace();
  return basic_parse(value, *this, State::Fragment);
}

}  // namespace morvella::url
