/*
 * Turns version text into a SemVer and puts two SemVer values in order. Parsing is one
 * left-to-right pass by a reader whose position only moves forward, and the first step that fails
 * ends it with that step's error text. Ordering compares the three numbers, then the pre-release
 * lists and, in compare_with_build, the build lists, with one shared loop for both kinds of list.
 * That loop relies on the parser having refused empty identifiers and does not check again.
 */
#include "support/semver.hpp"

#include <cstddef>
#include <cstdio>

#include "support/utf8.hpp"

namespace morvella {
namespace {

// These names become part of the error texts, which the tests compare word for word. identifiers()
// also compares against kPre to decide whether the leading-zero rule applies.
constexpr std::string_view kMajor = "major version number";
constexpr std::string_view kMinor = "minor version number";
constexpr std::string_view kPatch = "patch version number";
constexpr std::string_view kPre = "pre-release identifier";
constexpr std::string_view kBuild = "build metadata";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return !s.empty();
}

// The character at `at`, quoted for an error text. Error texts travel as JSON strings, so raw
// control bytes and broken UTF-8 are written as escapes, never copied.
std::string quoted_char(std::string_view text, std::size_t at) {
  // Unsigned, so that bytes from 0x80 up stay positive where char is signed; otherwise 0xff would
  // pass as below 0x80 and print with too many hex digits.
  auto byte = static_cast<unsigned char>(text[at]);
  char buffer[16];
  if (byte >= 0x20 && byte < 0x7f) {
    if (byte == '\'' || byte == '\\') return std::string("'\\") + static_cast<char>(byte) + "'";
    return std::string("'") + static_cast<char>(byte) + "'";
  }
  const utf8::Step step = utf8::decode(text, at);
  if (byte < 0x80 || !step.code_point) {
    std::snprintf(buffer, sizeof buffer, byte < 0x80 ? "'\\u{%x}'" : "'\\x%02x'", byte);
    return buffer;
  }
  return "'" + std::string(text.substr(at, step.length)) + "'";
}

// Keeps a view of the text, not a copy, so the text must outlive the reader. The position is not
// reset, so one reader serves one read().
class VersionReader {
 public:
  explicit VersionReader(std::string_view text) : text_(text) {}

  Result<SemVer> read() {
    if (text_.empty()) return fail("empty string, expected a semver version");
    SemVer version;
    version.major = MORVELLA_TRY(number(kMajor));
    MORVELLA_TRY(dot(kMajor, kMinor));
    version.minor = MORVELLA_TRY(number(kMinor));
    MORVELLA_TRY(dot(kMinor, kPatch));
    version.patch = MORVELLA_TRY(number(kPatch));
    if (at_end()) return version;
    // The pre-release part can only come directly after the patch number. In "1.0.0+a-b" the '+'
    // comes first, so the hyphen belongs to the build text "a-b".
    if (peek() == '-') {
      ++at_;
      version.pre = MORVELLA_TRY(identifiers(kPre));
      if (at_end()) return version;
      if (peek() != '+') return unexpected_after(kPre);
    } else if (peek() != '+') {
      return unexpected_after(kPatch);
    }
    ++at_;
    version.build = MORVELLA_TRY(identifiers(kBuild));
    if (!at_end()) return unexpected_after(kBuild);
    return version;
  }

 private:
  bool at_end() const { return at_ == text_.size(); }
  // Must not be called at the end of the text; callers test at_end() first.
  char peek() const { return text_[at_]; }

  Error unexpected_after(std::string_view what) const {
    return fail("unexpected character " + quoted_char(text_, at_) + " after " + std::string(what));
  }

  Error unexpected_in(std::string_view what) const {
    if (at_end()) return fail("unexpected end of input while parsing " + std::string(what));
    return fail("unexpected character " + quoted_char(text_, at_) + " while parsing " +
                std::string(what));
  }

  Result<std::uint64_t> number(std::string_view what) {
    if (at_end() || !is_digit(peek())) return unexpected_in(what);
    std::size_t start = at_;
    std::uint64_t value = 0;
    bool overflow = false;
    // Reads the whole run of digits before judging it, so a number that both starts with 0 and is
    // too large is reported for its leading zero.
    for (; !at_end() && is_digit(peek()); ++at_) {
      auto digit = static_cast<std::uint64_t>(peek() - '0');
      // Tests before multiplying, as unsigned arithmetic would wrap silently. With value
      // 1844674407370955161, digit 5 gives that same limit and fits, while digit 6 lowers the
      // limit to 1844674407370955160 and overflows.
      if (value > (UINT64_MAX - digit) / 10) overflow = true;
      value = value * 10 + digit;
    }
    if (text_[start] == '0' && at_ - start > 1) {
      return fail("invalid leading zero in " + std::string(what));
    }
    if (overflow) {
      return fail("value of " + std::string(what) + " exceeds 18446744073709551615");
    }
    return value;
  }

  // Missing input is blamed on the part still to come, a wrong character on the part just read:
  // "1.2" names the patch number, "1.2-SNAPSHOT" the minor one.
  Status dot(std::string_view after, std::string_view next) {
    if (at_end()) return unexpected_in(next);
    if (peek() != '.') return unexpected_after(after);
    ++at_;
    return {};
  }

  // One or more dot-separated identifiers; stops at the first character that cannot continue.
  Result<std::string> identifiers(std::string_view what) {
    std::size_t start = at_;
    while (true) {
      std::size_t segment = at_;
      while (!at_end() && is_identifier_char(peek())) ++at_;
      // Also reached when a segment starts with a character that is not allowed, so "1.0.0-_"
      // reports an empty segment, not the underscore.
      if (at_ == segment) return fail("empty identifier segment in " + std::string(what));
      std::string_view piece = text_.substr(segment, at_ - segment);
      // Refuses "0123" but accepts "0" and "0a". Build metadata skips this test, so "+007" is kept
      // as written.
      if (what == kPre && piece.size() > 1 && piece[0] == '0' && all_digits(piece)) {
        return fail("invalid leading zero in " + std::string(what));
      }
      if (at_end() || peek() != '.') break;
      ++at_;
    }
    return std::string(text_.substr(start, at_ - start));
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

int sign(int value) { return (value > 0) - (value < 0); }

int compare_numbers(std::uint64_t a, std::uint64_t b) { return (a > b) - (a < b); }

// Next identifier of a dot-separated list, advancing `rest` past it and its dot.
std::string_view next_identifier(std::string_view& rest) {
  // The last identifier needs its own case: npos + 1 wraps to 0, so `rest` would never get shorter
  // and the caller's loop would not end.
  std::size_t dot = rest.find('.');
  std::string_view piece = rest.substr(0, dot);
  rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  return piece;
}

// All-digit identifiers of any length, compared as numbers (leading zeros ignored).
int compare_digit_strings(std::string_view a, std::string_view b) {
  std::size_t a_zeros = a.find_first_not_of('0');
  std::size_t b_zeros = b.find_first_not_of('0');
  a.remove_prefix(a_zeros == std::string_view::npos ? a.size() : a_zeros);
  b.remove_prefix(b_zeros == std::string_view::npos ? b.size() : b_zeros);
  // With the zeros gone, more digits mean a larger number, and at equal length character order is
  // numeric order. Text made only of zeros is empty by now, so "0" and "00" compare equal.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return sign(a.compare(b));
}

// Identifier lists in SemVer order; `build_rules` adds the leading-zero tie-break of build
// metadata, where leading zeros are allowed.
int compare_identifier_lists(std::string_view a, std::string_view b, bool build_rules) {
  while (!a.empty() && !b.empty()) {
    std::string_view x = next_identifier(a);
    std::string_view y = next_identifier(b);
    bool x_numeric = all_digits(x);
    bool y_numeric = all_digits(y);
    int order = 0;
    if (x_numeric && y_numeric) {
      order = compare_digit_strings(x, y);
      // Numerically equal: the one with fewer leading zeros (the shorter text) comes first.
      if (order == 0 && build_rules) order = compare_numbers(x.size(), y.size());
    } else if (x_numeric != y_numeric) {
      order = x_numeric ? -1 : 1;
    } else {
      order = sign(x.compare(y));
    }
    if (order != 0) return order;
  }
  // One list has run out with everything before it equal, so the shorter one is lower: "rc" comes
  // before "rc.1".
  return a.empty() ? (b.empty() ? 0 : -1) : 1;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) { return VersionReader(text).read(); }

std::string to_string(const SemVer& version) {
  std::string out = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                    std::to_string(version.patch);
  if (!version.pre.empty()) out += "-" + version.pre;
  if (!version.build.empty()) out += "+" + version.build;
  return out;
}

int compare_precedence(const SemVer& a, const SemVer& b) {
  if (int c = compare_numbers(a.major, b.major)) return c;
  if (int c = compare_numbers(a.minor, b.minor)) return c;
  if (int c = compare_numbers(a.patch, b.patch)) return c;
  // A release is above its own pre-releases.
  if (a.pre.empty() || b.pre.empty())
    return static_cast<int>(a.pre.empty()) - static_cast<int>(b.pre.empty());
  return compare_identifier_lists(a.pre, b.pre, false);
}

int compare_with_build(const SemVer& a, const SemVer& b) {
  if (int c = compare_precedence(a, b)) return c;
  if (a.build.empty() || b.build.empty()) return a.build.empty() ? (b.build.empty() ? 0 : -1) : 1;
  return compare_identifier_lists(a.build, b.build, true);
}

}  // namespace morvella
