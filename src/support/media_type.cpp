/*
 * Reads a media type such as text/html; q=1 into lower-case type, subtype and parameters, and
 * writes it back. parse_media_type runs a one-pass reader over the text: token() takes the
 * unquoted parts, parameter_value() also handles quoted ones, and the position they share moves
 * only forward. The first deviation ends the reading with an error. to_string puts quotes back
 * where a value needs them, so its output can be parsed again.
 */
#include "support/media_type.hpp"

#include <cstddef>

#include "support/header_list.hpp"

namespace morvella {
namespace {

bool is_tchar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_whitespace(char c) { return c == ' ' || c == '\t'; }

// Bytes allowed inside a quoted string (qdtext) and after a backslash (quoted-pair).
bool is_qdtext(unsigned char c) {
  return c == '\t' || c == ' ' || c == 0x21 || (c >= 0x23 && c <= 0x5B) ||
         (c >= 0x5D && c <= 0x7E) || c >= 0x80;
}
bool is_quotable(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }

// Changes ASCII letters only, whatever the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!is_tchar(c)) return false;
  }
  return true;
}

// Holds a view, so the text must outlive the reader, and serves one read, since at_ is never
// reset.
class MediaTypeReader {
 public:
  explicit MediaTypeReader(std::string_view text) : text_(text) {}

  Result<MediaType> read() {
    while (!text_.empty() && is_whitespace(text_.front())) text_.remove_prefix(1);
    while (!text_.empty() && is_whitespace(text_.back())) text_.remove_suffix(1);
    if (text_.empty()) return fail("empty media type");
    MediaType out;
    out.type = lower(token());
    if (out.type.empty()) return fail("invalid media type: bad type");
    if (at_end() || peek() != '/') return fail("invalid media type: missing '/'");
    ++at_;
    out.subtype = lower(token());
    if (out.subtype.empty()) return fail("invalid media type: bad subtype");
    while (true) {
      skip_whitespace();
      if (at_end()) return out;
      if (peek() != ';') return fail("invalid media type: expected ';' before a parameter");
      ++at_;
      skip_whitespace();
      // Accepts ";;" and a trailing ";": the next pass either consumes the next semicolon or
      // returns at the end.
      if (at_end() || peek() == ';') continue;  // an empty parameter
      std::string name = lower(token());
      if (name.empty()) return fail("invalid media type: bad parameter name");
      if (at_end() || peek() != '=') return fail("invalid media type: missing '=' in parameter");
      ++at_;
      std::string value = MORVELLA_TRY(parameter_value());
      out.parameters.emplace_back(std::move(name), std::move(value));
    }
  }

 private:
  bool at_end() const { return at_ == text_.size(); }
  char peek() const { return text_[at_]; }
  void skip_whitespace() {
    while (!at_end() && is_whitespace(peek())) ++at_;
  }

  // Returns an empty view when no token character stands at at_; the callers turn that into their
  // own error.
  std::string_view token() {
    std::size_t start = at_;
    while (!at_end() && is_tchar(peek())) ++at_;
    return text_.substr(start, at_ - start);
  }

  // Starts right after '=' with no blanks skipped, so a blank there is a bad value. A quoted value
  // may be empty, an unquoted one may not.
  Result<std::string> parameter_value() {
    if (at_end() || peek() != '"') {
      std::string_view value = token();
      if (value.empty()) return fail("invalid media type: bad parameter value");
      return std::string(value);
    }
    ++at_;
    std::string value;
    while (!at_end()) {
      auto c = static_cast<unsigned char>(peek());
      ++at_;
      if (c == '"') return value;
      if (c == '\\') {
        if (at_end() || !is_quotable(static_cast<unsigned char>(peek()))) break;
        // The escaped byte is added without its backslash and passed over, so an escaped quote
        // does not end the value.
        value += text_[at_++];
      } else if (is_qdtext(c)) {
        value += static_cast<char>(c);
      } else {
        return fail("invalid media type: bad character in quoted parameter value");
      }
    }
    return fail("invalid media type: unterminated quoted parameter value");
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

bool MediaType::is(std::string_view essence) const {
  // Compared in place: every call to the bridge asks this twice.
  auto slash = essence.find('/');
  // An essence without a slash matches nothing, and a single parameter rules out a match before
  // the names are compared.
  return parameters.empty() && slash != std::string_view::npos &&
         equals_ignoring_case(essence.substr(0, slash), type) &&
         equals_ignoring_case(essence.substr(slash + 1), subtype);
}

Result<MediaType> parse_media_type(std::string_view text) { return MediaTypeReader(text).read(); }

std::string to_string(const MediaType& media_type) {
  std::string out = media_type.essence();
  for (const auto& [name, value] : media_type.parameters) {
    out += "; " + name + "=";
    // An empty value is not a token either, so it is written as "".
    if (is_token(value)) {
      out += value;
      continue;
    }
    out += '"';
    for (char c : value) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

}  // namespace morvella
