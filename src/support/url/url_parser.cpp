// The basic URL parser: one pass over the input, byte by byte. Non-ASCII bytes only ever get
// percent-encoded or handed to the host parser, so working on UTF-8 bytes equals working on code
// points. The "buffer" of the algorithm is always a run of consecutive input bytes, so it is kept
// as a view into the input instead of a copy.

#include <cassert>

#include "support/url/url.hpp"
#include "support/url/url_internal.hpp"
#include "support/utf8.hpp"

namespace morvella::url {
namespace {

using detail::equals_ignore_ascii_case;
using detail::is_ascii_alpha;
using detail::is_ascii_alphanumeric;
using detail::is_ascii_digit;
using detail::to_ascii_lower;

// A state machine turns text into a Url, writing each component straight into the target as its
// end is found. The public functions clean the input first, then hand views of it to a Parser,
// whose run() looks at one byte per step and moves between states; bytes of an unfinished
// component gather in the buffer until a delimiter commits them. A base URL fills in what a
// relative input leaves out. With a state override, run() starts in the middle, edits one
// component of an existing Url and returns early.
constexpr int kEof = -1;

bool is_single_dot(std::string_view s) { return s == "." || equals_ignore_ascii_case(s, "%2e"); }
// A dot may also be written "%2e" in either letter case, so four spellings count as "..".
bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignore_ascii_case(s, ".%2e") || equals_ignore_ascii_case(s, "%2e.") ||
         equals_ignore_ascii_case(s, "%2e%2e");
}

// "starts with a Windows drive letter"
bool starts_with_drive_letter(std::string_view s) {
  // The letter pair must end the text or be followed by a delimiter: "C:/x" qualifies, "C:x" does
  // not.
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Drops the last segment with its slash: "/a/b" becomes "/a", and "/a" becomes empty. An empty
// path stays empty.
void shorten_path(Url& url) {
  assert(!url.opaque_path);
  // A file path that is just a drive, such as "/C:", is kept, so ".." cannot climb above the
  // drive.
  if (url.scheme == "file" && url.path.size() == 3 &&
      is_windows_drive_letter(url.path.substr(1), true)) {
    return;
  }
  auto slash = url.path.rfind('/');
  if (slash != std::string::npos) url.path.erase(slash);
}

// Removes tab and newline bytes; returns `input` itself when it has none.
std::string_view strip_tabs_and_newlines(std::string_view input, std::string& storage) {
  bool found = false;
  for (char c : input) found |= c == '\t' || c == '\n' || c == '\r';
  // The result views either the input or `storage`, so both must outlive it.
  if (!found) return input;
  storage.clear();
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') storage += c;
  }
  return storage;
}

// Serves one run only. It keeps a view of the input, a reference to the target and a pointer to
// the base, all of which must outlive it; the base may be null.
class Parser {
 public:
  Parser(std::string_view input, Url& url, const Url* base, State state, bool has_override)
      : in_(input), url_(url), base_(base), state_(state), override_(has_override) {}

  Status run();

 private:
  // Any position outside the input reads as kEof. The unsigned cast keeps a 0xFF byte at 255
  // instead of letting it collide with -1.
  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < in_.size() ? static_cast<unsigned char>(in_[i])
                                                              : kEof;
  }
  std::string_view remaining() const {
    auto next = static_cast<std::size_t>(p_ + 1);
    return next < in_.size() ? in_.substr(next) : std::string_view{};
  }
  void append_to_buffer() {
    // The first byte fixes where the run begins; later calls must follow at consecutive positions,
    // as the assert checks, or the view would cover the wrong bytes.
    if (buf_len_ == 0) buf_begin_ = static_cast<std::size_t>(p_);
    assert(buf_begin_ + buf_len_ == static_cast<std::size_t>(p_));
    ++buf_len_;
  }
  std::string_view buffer() const { return in_.substr(buf_begin_, buf_len_); }
  void clear_buffer() { buf_len_ = 0; }
  bool special() const { return special_; }
  void set_scheme_from_buffer() {
    url_.scheme.clear();
    for (char c : buffer()) url_.scheme += to_ascii_lower(c);
    // special_ caches a property of the scheme, so it has to be refreshed wherever the scheme
    // changes.
    special_ = is_special(url_.scheme);
  }
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.host_kind = base_->host_kind;
    url_.port = base_->port;
  }
  // The host and its kind change together, and only on success; a refused host leaves the old pair
  // in place.
  Status set_host(std::string_view text, bool opaque) {
    auto host = parse_host(text, opaque);
    if (!host) return std::move(host).error();
    url_.host = std::move(host->serialized);
    url_.host_kind = host->kind;
    return {};
  }
  void start_query() {
    // An engaged but empty query records a bare "?", which differs from having no query. Fragments
    // work the same way.
    url_.query.emplace();
    state_ = State::Query;
  }
  void start_fragment() {
    url_.fragment.emplace();
    state_ = State::Fragment;
  }

  std::string_view in_;
  Url& url_;
  const Url* base_;
  State state_;
  bool override_;
  bool special_ = false;
  // Signed, because stepping back from the first byte takes it to -1 until the loop increments it.
  std::ptrdiff_t p_ = 0;
  // buf_begin_ has meaning only while buf_len_ is not zero.
  std::size_t buf_begin_ = 0, buf_len_ = 0;
  bool at_sign_seen_ = false, inside_brackets_ = false, password_token_seen_ = false;
};

// Every pass ends with ++p_, so a state that does --p_ hands the same byte, or the end of input,
// to the next state. kEof is processed like a byte, which lets each state commit its buffer.
Status Parser::run() {
  // With an override the target already has a scheme, and its kind decides how slashes and hosts
  // are read.
  special_ = is_special(url_.scheme);
  for (;; ++p_) {
    const int c = at(p_);
    switch (state_) {
      case State::SchemeStart:
        if (c != kEof && is_ascii_alpha(static_cast<char>(c))) {
          append_to_buffer();
          state_ = State::Scheme;
        } else if (!override_) {
          state_ = State::NoScheme;
          --p_;
        } else {
          return fail("invalid scheme");
        }
        break;

      case State::Scheme:
        if (c != kEof &&
            (is_ascii_alphanumeric(static_cast<char>(c)) || c == '+' || c == '-' || c == '.')) {
          append_to_buffer();
        } else if (c == ':') {
          if (override_) {
            std::string lowered;
            for (char ch : buffer()) lowered += to_ascii_lower(ch);
            bool buffer_special = is_special(lowered);
            // A switch between special and other schemes is ignored: the call succeeds and the URL
            // is unchanged. The next two tests do the same for "file", which takes no credentials
            // or port, and for a file URL with an empty host.
            if (special_ != buffer_special) return {};
            if ((url_.includes_credentials() || url_.port) && lowered == "file") return {};
            if (url_.scheme == "file" && url_.host && url_.host->empty()) return {};
          }
          set_scheme_from_buffer();
          if (override_) {
            // The port may be the default of the new scheme, and a default port is stored as none:
            // port 443 disappears when http becomes https.
            if (url_.port && url_.port == default_port(url_.scheme)) url_.port.reset();
            return {};
          }
          clear_buffer();
          if (url_.scheme == "file") {
            state_ = State::File;
          } else if (special_ && base_ && base_->scheme == url_.scheme) {
            state_ = State::SpecialRelativeOrAuthority;
          } else if (special_) {
            state_ = State::SpecialAuthoritySlashes;
          } else if (at(p_ + 1) == '/') {
            state_ = State::PathOrAuthority;
            // Skips the slash just peeked at, so PathOrAuthority looks at the byte after it.
            ++p_;
          } else {
            url_.path.clear();
            url_.opaque_path = true;
            state_ = State::OpaquePath;
          }
        } else if (!override_) {
          clear_buffer();
          state_ = State::NoScheme;
          // What looked like a scheme was not one: in "foo/bar" the slash ends the attempt, and
          // the scan restarts at index 0 after the loop's increment.
          p_ = -1;
        } else {
          return fail("invalid scheme");
        }
        break;

      case State::NoScheme:
        if (!base_) return fail("relative URL without a base");
        // An opaque path has no segments to resolve against, so only a fragment can be combined
        // with such a base; even an empty input fails.
        if (base_->opaque_path && c != '#')
          return fail("relative URL with a cannot-be-a-base base");
        if (base_->opaque_path) {
          url_.scheme = base_->scheme;
          special_ = is_special(url_.scheme);
          url_.path = base_->path;
          url_.opaque_path = true;
          url_.query = base_->query;
          start_fragment();
        } else {
          state_ = base_->scheme != "file" ? State::Relative : State::File;
          --p_;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        // Two slashes after the scheme mean a full authority follows; otherwise the byte is read
        // again as part of a relative reference.
        if (c == '/' && at(p_ + 1) == '/') {
          state_ = State::SpecialAuthorityIgnoreSlashes;
          ++p_;
        } else {
          state_ = State::Relative;
          --p_;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state_ = State::Authority;
        } else {
          state_ = State::Path;
          --p_;
        }
        break;

      case State::Relative:
        url_.scheme = base_->scheme;
        special_ = is_special(url_.scheme);
        if (c == '/' || (special_ && c == '\\')) {
          state_ = State::RelativeSlash;
        } else {
          // Everything but the fragment is inherited first, so an empty input yields the base
          // without its fragment.
          copy_authority_from_base();
          url_.path = base_->path;
          url_.opaque_path = base_->opaque_path;
          url_.query = base_->query;
          if (c == '?') {
            start_query();
          } else if (c == '#') {
            start_fragment();
          } else if (c != kEof) {
            url_.query.reset();
            // The new text replaces the base's last segment: "c" against "/a/b" shortens the path
            // to "/a", then Path appends "/c".
            shorten_path(url_);
            state_ = State::Path;
            --p_;
          }
        }
        break;

      case State::RelativeSlash:
        if (special_ && (c == '/' || c == '\\')) {
          state_ = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = State::Authority;
        } else {
          // After a single slash the base's authority is kept, but its path and query are not.
          copy_authority_from_base();
          state_ = State::Path;
          --p_;
        }
        break;

      case State::SpecialAuthoritySlashes:
        // Both branches go on to the same state, so the slashes after a special scheme are
        // optional.
        state_ = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && at(p_ + 1) == '/') {
          ++p_;
        } else {
          --p_;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::Authority;
          --p_;
        }
        break;

      case State::Authority:
        if (c == '@') {
          std::string_view userinfo = buffer();
          // An earlier '@' turns out to belong to the credentials and is put back encoded: "a@b@h"
          // gives the username "a%40b" and the host "h".
          if (at_sign_seen_) (password_token_seen_ ? url_.password : url_.username) += "%40";
          at_sign_seen_ = true;
          if (!password_token_seen_) {
            // Only the first colon separates the name from the password. In "u:p:q@h" the second
            // one is data, and the password becomes "p%3Aq".
            auto colon = userinfo.find(':');
            percent_encode_append(url_.username, userinfo.substr(0, colon), EncodeSet::Userinfo);
            if (colon != std::string_view::npos) {
              password_token_seen_ = true;
              userinfo.remove_prefix(colon + 1);
            } else {
              userinfo = {};
            }
          }
          percent_encode_append(url_.password, userinfo, EncodeSet::Userinfo);
          clear_buffer();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          // Credentials need a host after them.
          if (at_sign_seen_ && buf_len_ == 0) return fail("empty host");
          p_ -= static_cast<std::ptrdiff_t>(buf_len_) + 1;
          clear_buffer();
          state_ = State::Host;
        } else {
          append_to_buffer();
        }
        break;

      case State::Host:
      case State::Hostname:
        if (override_ && url_.scheme == "file") {
          --p_;
          state_ = State::FileHost;
        } else if (c == ':' && !inside_brackets_) {
          if (buf_len_ == 0) return fail("empty host");
          if (override_ && state_ == State::Hostname) return fail("invalid domain character");
          MORVELLA_TRY(set_host(buffer(), !special_));
          clear_buffer();
          state_ = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\')) {
          --p_;
          // Special schemes require a host. Other schemes may have an empty one, except that an
          // override may not empty the host while credentials or a port depend on it.
          if (special_ && buf_len_ == 0) return fail("empty host");
          if (override_ && buf_len_ == 0 && (url_.includes_credentials() || url_.port)) return {};
          MORVELLA_TRY(set_host(buffer(), !special_));
          clear_buffer();
          state_ = State::PathStart;
          if (override_) return {};
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          append_to_buffer();
        }
        break;

      case State::Port:
        if (c != kEof && is_ascii_digit(static_cast<char>(c))) {
          append_to_buffer();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\') ||
                   override_) {
          if (buf_len_ != 0) {
            std::uint32_t port = 0;
            for (char d : buffer()) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Checking after each digit also prevents overflow, since the value never exceeds
              // 655359 before it is refused. Leading zeros are harmless.
              if (port > 65535) return fail("invalid port number");
            }
            if (default_port(url_.scheme) == port) {
              url_.port.reset();
            } else {
              url_.port = static_cast<std::uint16_t>(port);
            }
            clear_buffer();
            if (override_) return {};
          }
          if (override_) return fail("invalid port number");
          state_ = State::PathStart;
          --p_;
        } else {
          return fail("invalid port number");
        }
        break;

      case State::File:
        // Set here because this state is also reached from NoScheme, where the target's scheme is
        // still empty.
        url_.scheme = "file";
        special_ = true;
        url_.host.emplace();
        url_.host_kind = HostKind::Empty;
        if (c == '/' || c == '\\') {
          state_ = State::FileSlash;
        } else if (base_ && base_->scheme == "file") {
          url_.host = base_->host;
          url_.host_kind = base_->host_kind;
          url_.path = base_->path;
          url_.query = base_->query;
          if (c == '?') {
            start_query();
          } else if (c == '#') {
            start_fragment();
          } else if (c != kEof) {
            url_.query.reset();
            // Input that starts with a drive letter replaces the base's path entirely instead of
            // being resolved within it.
            if (!starts_with_drive_letter(in_.substr(static_cast<std::size_t>(p_)))) {
              shorten_path(url_);
            } else {
              url_.path.clear();
            }
            state_ = State::Path;
            --p_;
          }
        } else {
          state_ = State::Path;
          --p_;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::FileHost;
        } else {
          if (base_ && base_->scheme == "file") {
            url_.host = base_->host;
            url_.host_kind = base_->host_kind;
            // A path such as "/b" stays on the base's drive: against "/C:/a" it becomes "/C:/b".
            // At the end of input p_ equals the size, which substr accepts.
            if (!starts_with_drive_letter(in_.substr(static_cast<std::size_t>(p_))) &&
                base_->path.size() >= 3) {
              std::string_view first = base_->path;
              // Takes the first segment without its slash. For "/C:/a" the next slash is at 3, so
              // the length is 2; with no further slash the huge count is cut to the rest.
              first = first.substr(1, first.find('/', 1) - 1);
              if (is_windows_drive_letter(first, true)) {
                url_.path += '/';
                url_.path += first;
              }
            }
          }
          state_ = State::Path;
          --p_;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p_;
          if (!override_ && is_windows_drive_letter(buffer())) {
            state_ = State::Path;  // the buffer stays: it is the path's first segment
          } else if (buf_len_ == 0) {
            url_.host.emplace();
            url_.host_kind = HostKind::Empty;
            if (override_) return {};
            state_ = State::PathStart;
          } else {
            MORVELLA_TRY(set_host(buffer(), false));
            // Host parsing has already lower-cased ASCII names, so "LOCALHOST" matches too and is
            // stored as an empty host.
            if (url_.host == "localhost") {
              url_.host->clear();
              url_.host_kind = HostKind::Empty;
            }
            if (override_) return {};
            clear_buffer();
            state_ = State::PathStart;
          }
        } else {
          append_to_buffer();
        }
        break;

      case State::PathStart:
        if (special_) {
          state_ = State::Path;
          if (c != '/' && c != '\\') --p_;
        } else if (!override_ && c == '?') {
          start_query();
        } else if (!override_ && c == '#') {
          start_fragment();
        } else if (c != kEof) {
          state_ = State::Path;
          if (c != '/') --p_;
        } else if (override_ && !url_.host) {
          url_.path += '/';
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (special_ && c == '\\') ||
            (!override_ && (c == '?' || c == '#'))) {
          const bool slash = c == '/' || (special_ && c == '\\');
          std::string_view segment = buffer();
          // Each ordinary segment is written with its slash in front. A dot segment at the end
          // adds a bare slash to keep the directory form: "/a/b/.." shortens to "/a" and ends as
          // "/a/".
          if (is_double_dot(segment)) {
            shorten_path(url_);
            if (!slash) url_.path += '/';
          } else if (is_single_dot(segment)) {
            if (!slash) url_.path += '/';
          } else {
            url_.path += '/';
            // Only the first segment of a file path can be a drive; "C|" is rewritten as "C:".
            if (url_.scheme == "file" && url_.path.size() == 1 &&
                is_windows_drive_letter(segment)) {
              url_.path += segment[0];
              url_.path += ':';
            } else {
              percent_encode_append(url_.path, segment, EncodeSet::Path);
            }
          }
          clear_buffer();
          // Under an override '?' and '#' never arrive here: they are buffered as data and encoded
          // as "%3F" and "%23".
          if (c == '?') start_query();
          if (c == '#') start_fragment();
        } else {
          append_to_buffer();
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          start_query();
        } else if (c == '#') {
          start_fragment();
        } else if (c == ' ') {
          int next = at(p_ + 1);
          // A space right before the query or fragment is encoded, while other spaces remain
          // literal.
          url_.path += (next == '?' || next == '#') ? "%20" : " ";
        } else if (c != kEof) {
          char ch = static_cast<char>(c);
          percent_encode_append(url_.path, std::string_view(&ch, 1), EncodeSet::C0Control);
        }
        break;

      case State::Query:
        // Under an override '#' is data and becomes "%23".
        if ((!override_ && c == '#') || c == kEof) {
          percent_encode_append(*url_.query, buffer(),
                                special_ ? EncodeSet::SpecialQuery : EncodeSet::Query);
          clear_buffer();
          if (c == '#') start_fragment();
        } else {
          append_to_buffer();
        }
        break;

      case State::Fragment:
        if (c != kEof) {
          char ch = static_cast<char>(c);
          // Encoding single bytes is enough for multi-byte characters, as each byte from 0x80 up
          // is escaped on its own.
          percent_encode_append(*url_.fragment, std::string_view(&ch, 1), EncodeSet::Fragment);
        }
        break;
    }
    // Checked after the state has run, so the end of input is handled before leaving. A state that
    // stepped back fails this test and gets another pass.
    if (p_ >= static_cast<std::ptrdiff_t>(in_.size())) break;
  }
  return {};
}

// Strips leading and trailing C0 control or space.
std::string_view trim_c0_and_space(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  return s;
}

}  // namespace

// Edits `url` in place, without trimming spaces. Path text is appended to the existing path, and
// starting in Query or Fragment needs that optional already engaged. A failure can leave earlier
// parts written: in the Host state "h:99999" stores the host before the port is refused.
Status basic_parse(std::string_view input, Url& url, State state_override) {
  std::string clean, stripped;
  input = utf8::to_valid(input, clean);
  input = strip_tabs_and_newlines(input, stripped);
  return Parser(input, url, nullptr, state_override, true).run();
}

Result<Url> parse(std::string_view input, const Url* base) {
  std::string clean, stripped;
  input = utf8::to_valid(input, clean);
  // Both strings are declared outside the Parser call because `input` may view either of them
  // while it runs.
  input = strip_tabs_and_newlines(trim_c0_and_space(input), stripped);
  Url url;
  MORVELLA_TRY(Parser(input, url, base, State::SchemeStart, false).run());
  return url;
}

Result<Url> parse(std::string_view input, std::string_view base) {
  auto base_url = parse(base);
  // An invalid base fails the whole call, even when the input is absolute and would not need it.
  if (!base_url) return std::move(base_url).error();
  return parse(input, &*base_url);
}

// Runs the complete parse and discards the Url, so it costs as much as parse().
bool can_parse(std::string_view input, const Url* base) { return parse(input, base).has_value(); }

}  // namespace morvella::url
