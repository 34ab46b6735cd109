// Splitting a constructor string ("https://*.example.com/:path*?q#h") into components. The
// string is tokenized leniently and walked once; a component ends where the next one's
// delimiter appears outside "{...}" groups.

#include <array>

#include "support/url/url_pattern_internal.hpp"

namespace morvella::url::pattern {
namespace {

// Walks the tokens of a constructor string with a state machine and cuts the original text into
// the fields of a UrlPatternInit. ConstructorParser::run drives the loop, step looks for the
// delimiter that ends the current state, and change_step stores the text since component_start_
// and moves on. Where the meaning of earlier text becomes clear only later, as with a protocol or
// a user name, the parser scans ahead, rewinds to component_start_ and reads the same tokens again
// in the right state. The values stay uncompiled pattern text, apart from the protocol, which is
// compiled briefly to learn whether it is special.
enum class Step {
  Init,
  Protocol,
  Authority,
  Username,
  Password,
  Hostname,
  Port,
  Pathname,
  Search,
  Hash,
  Done
};

bool one_of(Step s, std::initializer_list<Step> list) {
  for (Step x : list) {
    if (s == x) return true;
  }
  return false;
}

// Whether the protocol compiled as a pattern matches one of the special schemes.
Result<bool> protocol_matches_special_scheme(std::string_view protocol) {
  // Works on the pattern and not on a literal scheme, so "http{s}?" is special because it matches
  // "http". A protocol that does not parse or compile is an error for the whole constructor
  // string.
  auto parts = parse_pattern_string(protocol, kDefaultOptions, canonicalize_protocol);
  if (!parts) return parts.error();
  auto regexp = regex::Regex::compile(generate_regexp(*parts, kDefaultOptions).regexp);
  if (!regexp) return fail("invalid pattern");
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (regexp->exec(scheme)) return true;
  }
  return false;
}

class ConstructorParser {
 public:
  ConstructorParser(std::string_view input, std::vector<Token> tokens)
      : input_(input), tokens_(std::move(tokens)) {}

  Result<UrlPatternInit> run() {
    while (index_ < tokens_.size()) {
      // Reset on each round, because change_step and rewind set it to 0 after placing index_
      // themselves.
      increment_ = 1;
      if (tokens_[index_].type == TokenType::End) {
        // No ":" was found, so the string is relative. It is read from the start again as a hash,
        // a search or a pathname; "?q" becomes the search "q".
        if (step_ == Step::Init) {
          rewind();
          if (is_hash_prefix()) {
            change_step(Step::Hash, 1);
          } else if (is_search_prefix()) {
            change_step(Step::Search, 1);
          } else {
            change_step(Step::Pathname, 0);
          }
          index_ += increment_;
          continue;
        }
        if (step_ == Step::Authority) {
          rewind_to(Step::Hostname);
          index_ += increment_;
          continue;
        }
        // Stores the last component. Moving to Done fills in no defaults, so later components stay
        // absent.
        change_step(Step::Done, 0);
        break;
      }
      if (tokens_[index_].type == TokenType::Open) {
        ++group_depth_;
        index_ += increment_;
        continue;
      }
      // Delimiters inside "{...}" are skipped as part of the component. The closing token itself
      // goes on to step, where it matches no delimiter.
      if (group_depth_ > 0) {
        if (tokens_[index_].type == TokenType::Close) {
          --group_depth_;
        } else {
          index_ += increment_;
          continue;
        }
      }
      if (auto s = step(); !s) return s.error();
      index_ += increment_;
    }
    // A host written without a port means the default port. If the field stayed absent, it would
    // later become "*" and admit any port.
    if (result_.hostname && !result_.port) result_.port = "";
    return std::move(result_);
  }

 private:
  Status step() {
    switch (step_) {
      case Step::Init:
        if (is_char(index_, ":")) rewind_to(Step::Protocol);
        break;
      case Step::Protocol:
        if (is_char(index_, ":")) {
          auto special = protocol_matches_special_scheme(component());
          if (!special) return special.error();
          special_scheme_ = *special;
          Step next = Step::Pathname;
          std::size_t skip = 1;
          // "//" leads to an authority under any scheme. Without it, "https:example.com" still
          // gets one because its scheme is special, while "data:foo" goes straight to the
          // pathname.
          if (is_char(index_ + 1, "/") && is_char(index_ + 2, "/")) {
            next = Step::Authority, skip = 3;
          } else if (special_scheme_) {
            next = Step::Authority;
          }
          change_step(next, skip);
        }
        break;
      // Whether the text starts with credentials is unknown until "@" or the end of the authority
      // turns up, so this state stores nothing and just decides where to rewind to.
      case Step::Authority:
        if (is_char(index_, "@")) {
          rewind_to(Step::Username);
        } else if (is_char(index_, "/") || is_search_prefix() || is_hash_prefix()) {
          rewind_to(Step::Hostname);
        }
        break;
      case Step::Username:
        if (is_char(index_, ":")) {
          change_step(Step::Password, 1);
        } else if (is_char(index_, "@")) {
          change_step(Step::Hostname, 1);
        }
        break;
      case Step::Password:
        if (is_char(index_, "@")) change_step(Step::Hostname, 1);
        break;
      case Step::Hostname:
        // Colons within brackets belong to an IPv6 address. In "[::1]:80" the depth is back to 0
        // at the last colon, and that one starts the port.
        if (is_char(index_, "[")) {
          ++ipv6_depth_;
        } else if (is_char(index_, "]")) {
          --ipv6_depth_;
        } else if (is_char(index_, ":") && ipv6_depth_ == 0) {
          change_step(Step::Port, 1);
        } else {
          after_host();
        }
        break;
      case Step::Port:
        after_host();
        break;
      case Step::Pathname:
        if (is_search_prefix()) {
          change_step(Step::Search, 1);
        } else if (is_hash_prefix()) {
          change_step(Step::Hash, 1);
        }
        break;
      case Step::Search:
        if (is_hash_prefix()) change_step(Step::Hash, 1);
        break;
      case Step::Hash:
      case Step::Done:
        break;
    }
    return {};
  }

  void after_host() {
    if (is_char(index_, "/")) {
      // The skip is 0 because the slash is part of the pathname, unlike "?" and "#", which are
      // dropped from their components.
      change_step(Step::Pathname, 0);
    } else if (is_search_prefix()) {
      change_step(Step::Search, 1);
    } else if (is_hash_prefix()) {
      change_step(Step::Hash, 1);
    }
  }

  const Token& safe_token(std::size_t index) const {
    // Looking ahead past the end yields the last token, so step can test index_ + 2 without a
    // bounds check of its own.
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }
  // A character that is not pattern syntax (a plain, escaped or invalid character).
  bool is_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) return false;
    return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
           token.type == TokenType::InvalidChar;
  }
  bool is_hash_prefix() const { return is_char(index_, "#"); }
  bool is_search_prefix() const {
    if (is_char(index_, "?")) return true;
    // An unescaped "?" is also a modifier. After a name, regexp, closing brace or asterisk it
    // counts as one, so "/:id?" keeps it in the pathname, while in "/a?q" it starts the search.
    if (tokens_[index_].value != "?") return false;
    if (index_ == 0) return true;
    TokenType previous = safe_token(index_ - 1).type;
    return previous != TokenType::Name && previous != TokenType::Regexp &&
           previous != TokenType::Close && previous != TokenType::Asterisk;
  }

  std::string component() const {
    // Token positions are offsets into input_, so the slice keeps escapes and braces as written.
    // The current token is excluded.
    std::size_t start = safe_token(component_start_).index;
    std::size_t end = tokens_[index_].index;
    return std::string(input_.substr(start, end - start));
  }

  std::optional<std::string>* field(Step s) {
    switch (s) {
      case Step::Protocol:
        return &result_.protocol;
      case Step::Username:
        return &result_.username;
      case Step::Password:
        return &result_.password;
      case Step::Hostname:
        return &result_.hostname;
      case Step::Port:
        return &result_.port;
      case Step::Pathname:
        return &result_.pathname;
      case Step::Search:
        return &result_.search;
      case Step::Hash:
        return &result_.hash;
      default:
        return nullptr;
    }
  }

  void change_step(Step next, std::size_t skip) {
    // Must run before index_ and component_start_ move, since component reads both.
    if (auto* f = field(step_)) *f = component();
    if (step_ != Step::Init && next != Step::Done) {
      if (one_of(step_, {Step::Protocol, Step::Authority, Step::Username, Step::Password}) &&
          one_of(next, {Step::Port, Step::Pathname, Step::Search, Step::Hash}) && !result_.hostname)
        result_.hostname = "";
      if (one_of(step_, {Step::Protocol, Step::Authority, Step::Username, Step::Password,
                         Step::Hostname, Step::Port}) &&
          one_of(next, {Step::Search, Step::Hash}) && !result_.pathname)
        result_.pathname = special_scheme_ ? "/" : "";
      if (one_of(step_, {Step::Protocol, Step::Authority, Step::Username, Step::Password,
                         Step::Hostname, Step::Port, Step::Pathname}) &&
          next == Step::Hash && !result_.search)
        result_.search = "";
    }
    step_ = next;
    index_ += skip;
    component_start_ = index_;
    // index_ already stands on the first token of the new component; a further advance by the loop
    // would lose it.
    increment_ = 0;
  }

  void rewind() {
    index_ = component_start_;
    increment_ = 0;
  }
  void rewind_to(Step s) {
    rewind();
    step_ = s;
  }

  // A view, so the text passed to the constructor must outlive the parser.
  std::string_view input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  Step step_ = Step::Init;
  std::size_t component_start_ = 0;
  std::size_t index_ = 0;
  std::size_t increment_ = 1;
  int group_depth_ = 0;
  int ipv6_depth_ = 0;
  bool special_scheme_ = false;
};

}  // namespace

Result<UrlPatternInit> parse_constructor_string(std::string_view input) {
  auto tokens = tokenize(input, TokenizePolicy::Lenient);
  if (!tokens) return tokens.error();
  return ConstructorParser(input, std::move(*tokens)).run();
}

}  // namespace morvella::url::pattern
